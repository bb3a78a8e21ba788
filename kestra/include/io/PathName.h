#pragma once

#include <cstddef>
#include <string>

// A normalised file path split into drive, directory, base name and extension. All strings live
// in the record's own arena, so building one never touches the heap.
class PathName {
public:
    static constexpr size_t ARENA_SIZE = 1024;

    PathName();
    explicit PathName(const char* path);
    explicit PathName(const std::string& path);
    PathName(const std::string& directory, const std::string& name);
    PathName(const PathName& directory, const PathName& name);
    PathName(const PathName& other);
    PathName& operator=(const PathName& other);

    const char* path() const { return m_path; }
    const char* drive() const { return m_drive; }
    const char* directory() const { return m_directory; }
    const char* basename() const { return m_basename; }
    const char* extension() const { return m_extension; }
    size_t used() const { return m_used; }

    PathName getParent() const;
    // Base name followed by extension.
    std::string getFileName() const;

private:
    void parse(const char* directory, const char* name);
    char* take(size_t bytes, const char* directory, const char* name);
    void copyFrom(const PathName& other);
    char* store(const char* first, size_t length, const char* directory, const char* name);

    const char* m_path;
    const char* m_drive;
    const char* m_directory;
    const char* m_basename;
    const char* m_extension;
    size_t m_used;
    char m_arena[ARENA_SIZE];
};
