/*
 * Splits a path into drive, directory, base name and extension, after joining, slash conversion
 * and removal of dot segments. All the parts are zero-terminated strings inside one fixed arena in
 * the object, handed out front to back by take() and store(). parse() resets the arena and fills
 * it. Because the parts are pointers into the object itself, a copy has to rebase them, which
 * copyFrom() does.
 */
#include "io/PathName.h"

#include "io/IOException.h"
#include "lang/Format.h"

#include <cstring>

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Removes "." and ".." segments that are followed by "/", in place. A ".." at the very start stops
// the work, so relative paths that climb keep their leading "..".
void normalizeSegments(char* path) {
    size_t length = std::strlen(path);
    size_t pos = 0;
    // Closes the gap [from, to), moving the terminator along, and resumes at from, where the next
    // unread segment now begins.
    auto cut = [&](size_t from, size_t to) {
        std::memmove(path + from, path + to, length - to + 1);
        length -= to - from;
        pos = from;
    };
    // "a/b/../c" steps over "a" and "b", then meets ".." at 5 - 1 = 4 and cuts from 2 to 7,
    // leaving "a/c". A last segment without a "/" after it ends the loop, so "a/.." stays as it
    // is.
    while (pos < length) {
        const char* slash = std::strchr(path + pos, '/');
        if (!slash) break;
        const size_t end = static_cast<size_t>(slash - path);
        const size_t segment = end - pos;
        if (segment == 1 && path[pos] == '.') {
            cut(pos, end + 1);
        } else if (segment == 2 && path[pos] == '.' && path[pos + 1] == '.') {
            if (pos == 0) break;
            // pos - 1 is the slash that ends the previous segment; the walk back stops at that
            // segment's first character.
            size_t start = pos - 1;
            while (start > 0 && path[start - 1] != '/')
                --start;
            // "/../y" loses its leading "/" too.
            cut(pos == 1 ? 0 : start, end + 1);
        } else {
            pos = end + 1;
        }
    }
}

} // namespace

// Even an empty path takes one arena byte, so that no part is ever a null pointer.
PathName::PathName() {
    m_used = 0;
    m_path = m_drive = m_directory = m_basename = m_extension = take(1, "", nullptr);
}

PathName::PathName(const char* path) {
    parse(path ? path : "", nullptr);
}

PathName::PathName(const std::string& path) {
    parse(path.c_str(), nullptr);
}

PathName::PathName(const std::string& directory, const std::string& name) {
    parse(directory.c_str(), name.c_str());
}

PathName::PathName(const PathName& directory, const PathName& name) {
    parse(directory.path(), name.path());
}

PathName::PathName(const PathName& other) {
    copyFrom(other);
}

PathName& PathName::operator=(const PathName& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

// Only the used part of the arena is copied. Each pointer keeps its offset but is moved to this
// object's arena; a plain member copy would leave the parts pointing into other.
void PathName::copyFrom(const PathName& other) {
    std::memcpy(m_arena, other.m_arena, other.m_used);
    m_used = other.m_used;
    const auto moved = [&](const char* p) { return m_arena + (p - other.m_arena); };
    m_path = moved(other.m_path);
    m_drive = moved(other.m_drive);
    m_directory = moved(other.m_directory);
    m_basename = moved(other.m_basename);
    m_extension = moved(other.m_extension);
}

char* PathName::take(size_t bytes, const char* directory, const char* name) {
    // m_used never exceeds ARENA_SIZE, so the subtraction cannot wrap, whereas adding bytes to
    // m_used first could. directory and name serve only to rebuild the original path for the
    // message.
    if (bytes > ARENA_SIZE - m_used) {
        std::string initial = directory;
        if (name) {
            if (!initial.empty() && !isSeparator(initial.back())) initial += '/';
            initial += name;
        }
        throw io::IOException(
            lang::Format("Path name buffer overflow, {0} bytes. Initial path name was \"{1}\".",
                         static_cast<double>(m_used + bytes), initial));
    }
    char* p = m_arena + m_used;
    // The zero fill supplies the terminators, so callers copy characters only.
    std::memset(p, 0, bytes);
    m_used += bytes;
    return p;
}

// Empty parts share the arena's first byte.
char* PathName::store(const char* first, size_t length, const char* directory, const char* name) {
    if (length == 0) return m_arena;
    char* p = take(length + 1, directory, name);
    std::memcpy(p, first, length);
    return p;
}

void PathName::parse(const char* directory, const char* name) {
    const size_t dirLength = std::strlen(directory);
    const char* ownName = name;
    // Together with the separator added below, this puts a single "/" at the joint: "a" with "/b",
    // "a/" with "b" and "a/" with "/b" all give "a/b".
    if (ownName && dirLength > 0 && isSeparator(*ownName)) ++ownName;
    const size_t nameLength = ownName ? std::strlen(ownName) : 0;

    m_used = 0;
    char* empty = take(1, directory, name);
    m_path = m_drive = m_directory = m_basename = m_extension = empty;

    // The two extra bytes are for the joining "/" and the terminator.
    char* path = take(dirLength + nameLength + 2, directory, name);
    std::memcpy(path, directory, dirLength);
    if (ownName) {
        size_t at = dirLength;
        if (dirLength > 0 && !isSeparator(directory[dirLength - 1])) path[at++] = '/';
        std::memcpy(path + at, ownName, nameLength);
    }
    for (char* c = path; *c; ++c)
        if (*c == '\\') *c = '/';
    // Needs the backslashes converted first, since it looks for "/" only. It can only shorten the
    // path, so the space taken above still suffices.
    normalizeSegments(path);
    m_path = path;

    const char* rest = path;
    // "c:/a/b.txt" becomes "C:/a/b.txt" and splits into "C:", "/a/", "b" and ".txt". The letter is
    // raised in place before the copy, so that m_path and m_drive agree.
    if (char* colon = std::strchr(path, ':')) {
        if (*path >= 'a' && *path <= 'z') *path = static_cast<char>(*path - 'a' + 'A');
        m_drive = store(path, static_cast<size_t>(colon - path) + 1, directory, name);
        rest = colon + 1;
    }
    if (const char* slash = std::strrchr(rest, '/')) {
        m_directory = store(rest, static_cast<size_t>(slash - rest) + 1, directory, name);
        rest = slash + 1;
    }
    // The last dot decides: "a.tar.gz" gives "a.tar" and ".gz", and ".profile" has an empty base
    // name.
    if (const char* dot = std::strrchr(rest, '.')) {
        m_basename = store(rest, static_cast<size_t>(dot - rest), directory, name);
        m_extension = store(dot, std::strlen(dot), directory, name);
    } else if (*rest) {
        m_basename = store(rest, std::strlen(rest), directory, name);
    }
}

PathName PathName::getParent() const {
    // Large enough for any m_path, which lies in an arena of this size with its terminator.
    char copy[ARENA_SIZE];
    std::strcpy(copy, m_path);
    size_t length = std::strlen(copy);
    // A trailing "/" is dropped first, so "/a/b/" and "/a/b" both yield "/a". A path with no other
    // slash, or only a leading one, yields the empty path.
    if (length > 0 && copy[length - 1] == '/') copy[--length] = 0;
    char* slash = std::strrchr(copy, '/');
    if (slash)
        *slash = 0;
    else
        copy[0] = 0;
    return PathName(static_cast<const char*>(copy));
}

std::string PathName::getFileName() const {
    return std::string(m_basename) + m_extension;
}
