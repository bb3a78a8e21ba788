/*
 * Reads the texts of one language at a time from a bundle file in either a chunked or a flat
 * layout. The language list has to be loaded first: names are checked against it, and a name's
 * position in it selects the matching block of texts in the file. Each load opens and parses the
 * file again, then pairs keys with texts purely by order. Loaded groups stay in a map by language
 * until released or replaced.
 */
#include "game/TextGroupSet.h"

#include "ChunkFile.h"
#include "io/BundleInputStream.h"
#include "io/IOException.h"
#include "lang/Exception.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace game {

using detail::fourCC;
using detail::MemoryFile;

namespace {

constexpr int32_t CHUNK_TEXT = fourCC("TEXT");
constexpr int32_t CHUNK_LDAT = fourCC("LDAT");
constexpr int32_t CHUNK_LIDS = fourCC("LIDS");
constexpr int32_t CHUNK_TXGP = fourCC("TXGP");

const char* const ALL = "ALL";

// What a chunk handler reports back: READ means it consumed the chunk's content itself, SKIP that
// it read none of it and the walker should step over it, STOP that the walk is done.
enum class Step { READ, SKIP, STOP };

// The whole file in memory, named by the set's path.
std::unique_ptr<MemoryFile> openFile(const std::string& path) {
    io::BundleInputStream stream(path);
    return std::make_unique<MemoryFile>(io::InputStream::readAll(stream), path);
}

// True for the chunked layout, after its length check; false for the older flat layout, rewound.
bool isChunked(MemoryFile& file) {
    if (file.readMagic() == detail::MAGIC_VO3Z) {
        file.checkLength("Malformed VO3Z file: {0}");
        return true;
    }
    // The flat layout has no magic, so the bytes just read are already content.
    file.in().seek(0, SEEK_SET);
    return false;
}

// Walks the chunks; once a version-1 TEXT chunk is met, everything up to the end of the file is a
// sub-chunk and goes to onSub. A TEXT chunk of another version gives up only its version.
template <class F> void walkText(MemoryFile& file, F&& onSub) {
    bool inText = false;
    while (file.left() > 0) {
        const int32_t id = file.in().readInt();
        const int32_t size = file.in().readInt();
        if (!inText && id == CHUNK_TEXT) {
            inText = file.in().readShort() == 1;
            // The size of the TEXT chunk is not skipped, because the next header to read is that
            // of its first sub-chunk.
            continue;
        }
        const Step step = inText ? onSub(id, size) : Step::SKIP;
        // After READ the size is not used, so a handler must consume its chunk exactly, or the
        // next header is read from the wrong place. A failed skip ends the walk.
        if (step == Step::STOP || (step == Step::SKIP && !file.skip(size))) return;
    }
}

// A count of zero or less gives an empty list.
std::vector<std::string> readStrings(io::DataInputStream& in, int count) {
    std::vector<std::string> strings;
    for (int i = 0; i < count; ++i)
        strings.push_back(in.readUTF());
    return strings;
}

} // namespace

bool TextGroupSet::isListed(const std::string& language) const {
    return std::find(m_languages.begin(), m_languages.end(), language) != m_languages.end();
}

// Both layouts replace the list only after reading succeeds, so an exception keeps the old one. A
// chunked file without an LDAT chunk leaves the list empty.
void TextGroupSet::loadLanguageList() {
    std::unique_ptr<MemoryFile> file = openFile(m_path);
    io::DataInputStream& in = file->in();
    if (!isChunked(*file)) {
        in.readUnsignedByte();
        in.readInt();
        m_languages = readStrings(in, in.readByte());
        return;
    }
    std::vector<std::string> languages;
    walkText(*file, [&](int32_t id, int32_t) {
        if (id != CHUNK_LDAT) return Step::SKIP;
        languages = readStrings(in, in.readShort());
        return Step::READ;
    });
    m_languages = std::move(languages);
}

// For ALL, loads each listed language and returns the group of the first, or null when the list is
// empty.
TextGroup* TextGroupSet::loadLanguage(const std::string& language) {
    if (language == ALL) {
        // A copy of the list: each name is loaded as if asked for alone.
        const std::vector<std::string> languages = m_languages;
        TextGroup* first = nullptr;
        for (size_t i = 0; i < languages.size(); ++i) {
            TextGroup* group = loadLanguage(languages[i]);
            if (i == 0) first = group;
        }
        return first;
    }
    const auto found = std::find(m_languages.begin(), m_languages.end(), language);
    if (found == m_languages.end())
        throw lang::Exception(lang::Format(
            "Trying to load TextGroup for language not present in data file. Language: \"{0}\"", language));
    return loadOne(language, static_cast<size_t>(found - m_languages.begin()));
}

// The index is the language's position in the list. The map is changed only at the end, so a
// failed load keeps a group loaded earlier.
TextGroup* TextGroupSet::loadOne(const std::string& language, size_t index) {
    std::unique_ptr<MemoryFile> file = openFile(m_path);
    io::DataInputStream& in = file->in();
    lang::Ptr<TextGroup> group;
    if (!isChunked(*file)) {
        in.readUnsignedByte();
        // Steps over the language list, whose byte length precedes it.
        file->skip(in.readInt());
        const std::vector<std::string> keys = readStrings(in, in.readShort());
        // One 4-byte distance is stored per language, counted from just behind its own entry. For
        // index 2 this passes 8 bytes, reads the third distance and skips that far to the texts.
        file->skip(static_cast<int32_t>(index * 4));
        file->skip(in.readInt());
        group = new TextGroup;
        for (const std::string& key : keys)
            group->set(key, in.readUTF());
    } else {
        std::vector<std::string> keys;
        size_t textGroups = 0;
        walkText(*file, [&](int32_t id, int32_t) {
            if (id == CHUNK_LIDS) {
                keys = readStrings(in, in.readShort());
                return Step::READ;
            }
            if (id != CHUNK_TXGP) return Step::SKIP;
            if (keys.empty())
                throw io::IOException(
                    lang::Format("Missing LIDS chunk before TXGP chunk in file {0}", m_path));
            // Text groups carry no language name here and are told apart by counting. For index 1
            // the first TXGP compares 0 and is skipped, the second compares 1 and is read.
            if (textGroups++ != index) return Step::SKIP;
            group = new TextGroup;
            for (const std::string& key : keys)
                group->set(key, in.readUTF());
            return Step::STOP;
        });
        // The file holds fewer text groups than the list has languages.
        if (!group) return nullptr;
    }
    m_groups[language] = group;
    return group.ptr();
}

void TextGroupSet::releaseLanguage(const std::string& language) {
    if (language == ALL) {
        m_groups.clear();
        return;
    }
    if (!isListed(language))
        throw lang::Exception(lang::Format(
            "Trying to release TextGroup for language not present in data file. Language: \"{0}\"",
            language));
    // A listed language that is not loaded is accepted, as erasing a missing key does nothing.
    m_groups.erase(language);
}

// Never loads by itself: an unlisted name and a listed but unloaded one each raise their own
// error.
TextGroup* TextGroupSet::getTextGroup(const std::string& language) const {
    if (!isListed(language))
        throw lang::Exception(lang::Format(
            "Trying to get TextGroup for language not present in data file. Language: \"{0}\"", language));
    const auto found = m_groups.find(language);
    if (found == m_groups.end())
        throw lang::Exception(lang::Format(
            "Trying to get TextGroup for language which is not loaded. Language: \"{0}\"", language));
    return found->second.ptr();
}

} // namespace game
