/*
 * Reads 7z archives from an InputStream through libarchive, which pulls bytes by way of the
 * callbacks in State. open() walks all the headers once and records them; list() and extractTo()
 * work from that record. The reader only moves forward, so State counts the headers passed and
 * starts over when an earlier entry is wanted. The stream given to open() must stay alive, and its
 * position left alone, while entries are extracted. Failures come back as SzResult codes, but an
 * entry over the size limit throws.
 */
#include "ZipFile7Zip.h"

#include "io/Utf8Locale.h"

#include "EntryLimit.h"
#include "SzResult.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace io {

using namespace detail;

namespace {

constexpr size_t READ_BUFFER_SIZE = 16384;

using io::Utf8Locale;

struct Entry {
    std::string name;
    uint64_t size;
    bool directory;
};

} // namespace

// base is where the archive starts in the stream; position and size count from there, as
// libarchive sees offsets. The reader holds this object's address as callback data, so a State
// must not move while a reader is open.
struct ZipFile7Zip::State {
    InputStream* stream = nullptr;
    int64_t base = 0;
    uint64_t position = 0;
    uint64_t size = 0;
    bool streamFailed = false;
    archive* reader = nullptr;
    // Index of the next header the reader delivers.
    size_t next = 0;
    std::vector<Entry> entries;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(READ_BUFFER_SIZE);

    ~State() { close(); }

    // May be called repeatedly; the null reader makes moveTo() start afresh.
    void close() {
        if (reader) archive_read_free(reader);
        reader = nullptr;
    }

    static la_ssize_t read(archive* a, void* data, const void** buffer) {
        State& s = *static_cast<State*>(data);
        try {
            const size_t n = s.stream->read(s.buffer.data(), s.buffer.size());
            // Kept in step with the stream, since a later SEEK_CUR is computed from it. A read of
            // 0 bytes tells libarchive that the data has ended.
            s.position += n;
            *buffer = s.buffer.data();
            return static_cast<la_ssize_t>(n);
        } catch (const std::exception& e) {
            s.streamFailed = true;
            archive_set_error(a, EIO, "%s", e.what());
            return -1;
        } catch (...) {
            // Nothing may unwind through libarchive's C frames.
            s.streamFailed = true;
            archive_set_error(a, EIO, "read failed");
            return -1;
        }
    }

    static la_int64_t seek(archive*, void* data, la_int64_t offset, int whence) {
        State& s = *static_cast<State*>(data);
        uint64_t target;
        int64_t streamOffset = offset;
        // Only SEEK_SET needs the base added. With base 100 and size 50, SEEK_SET 10 moves the
        // stream to 110 and reports 10, while SEEK_END -5 passes through unchanged and reports 45.
        switch (whence) {
        case SEEK_SET:
            target = static_cast<uint64_t>(offset);
            streamOffset = s.base + offset;
            break;
        case SEEK_CUR:
            target = s.position + static_cast<uint64_t>(offset);
            break;
        case SEEK_END:
            target = s.size + static_cast<uint64_t>(offset);
            break;
        default:
            return ARCHIVE_FATAL;
        }
        try {
            if (!s.stream->seek(streamOffset, whence)) return ARCHIVE_FATAL;
        } catch (...) {
            s.streamFailed = true;
            return ARCHIVE_FATAL;
        }
        s.position = target;
        return static_cast<la_int64_t>(target);
    }

    // The result code for the reader's last failure.
    int failure(bool opening) const {
        // Comes first because an exception from the stream is the real cause, whatever libarchive
        // reports afterwards. The reader must still be open here, as its error number and text are
        // read next.
        if (streamFailed) return SZ_ERROR_READ;
        const int number = archive_errno(reader);
        const char* text = archive_error_string(reader);
        const std::string message = text ? text : "";
        if (number == ENOMEM) return SZ_ERROR_MEM;
        // Most codes are told apart by libarchive's message text, and a message that matches
        // nothing becomes SZ_ERROR_DATA. "No archive" is reported only while opening and before
        // any header was read; later the same text falls through to the other tests.
        if (opening && next == 0 && message.find("Unrecognized archive format") != std::string::npos)
            return SZ_ERROR_NO_ARCHIVE;
        if (message.find("Truncated") != std::string::npos || message.find("truncated") != std::string::npos)
            return SZ_ERROR_INPUT_EOF;
        if (message.find("CRC") != std::string::npos) return SZ_ERROR_CRC;
        // The missing first letters let the match succeed with either case: "Unsupported" or
        // "unsupported", "Encrypted" or "encrypted".
        if (message.find("nsupported") != std::string::npos || message.find("ncrypt") != std::string::npos)
            return SZ_ERROR_UNSUPPORTED;
        return SZ_ERROR_DATA;
    }

    // A reader at the first header; 0 or the result code.
    int rewind() {
        close();
        next = 0;
        streamFailed = false;
        try {
            // The stream may stand anywhere after earlier reads, so it goes back to the archive's
            // start before a new reader sees it.
            if (!stream->seek(base, SEEK_SET)) return SZ_ERROR_READ;
        } catch (...) {
            return SZ_ERROR_READ;
        }
        position = 0;
        reader = archive_read_new();
        if (!reader) return SZ_ERROR_MEM;
        // The only format enabled, so other archive types are not recognised.
        archive_read_support_format_7zip(reader);
        archive_read_set_read_callback(reader, &State::read);
        archive_read_set_seek_callback(reader, &State::seek);
        archive_read_set_callback_data(reader, this);
        if (archive_read_open1(reader) != ARCHIVE_OK) return failure(true);
        return 0;
    }

    // Moves the reader to header `index`; 0 or the result code.
    int moveTo(size_t index, archive_entry** entry, bool opening) {
        // next is already past the wanted header when index < next. After entry 3 was read, next
        // is 4: entry 5 is reached by going on, but entry 3 again needs a new reader and four
        // headers. Extracting in ascending order avoids the restarts.
        if (!reader || index < next) {
            const int result = rewind();
            if (result != 0) return result;
        }
        while (true) {
            const int r = archive_read_next_header(reader, entry);
            if (r == ARCHIVE_EOF) return opening ? 0 : SZ_ERROR_FAIL;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return failure(opening);
            // next rises for each header delivered, so it stays correct when the loop goes on to a
            // later entry.
            if (next++ == index) return 0;
        }
    }
};

ZipFile7Zip::ZipFile7Zip() : m_state(std::make_unique<State>()) {}

ZipFile7Zip::~ZipFile7Zip() = default;

int ZipFile7Zip::open(InputStream* stream) {
    // Spans every header read below, because libarchive converts entry names according to the
    // current locale.
    Utf8Locale locale;
    State& s = *m_state;
    s.close();
    s.entries.clear();
    s.stream = stream;
    s.base = stream->tell();
    // Taken at the starting position, so it is the length from base to the end, which SEEK_END
    // relies on.
    s.size = stream->available();
    const int result = s.rewind();
    if (result != 0) return result;
    // Every header now, so that a damaged archive fails here rather than at some later entry.
    while (true) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(s.reader, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return s.failure(true);
        // Ends equal to the number of entries, so the first extraction afterwards finds index <
        // next and rewinds.
        ++s.next;
        const char* name = archive_entry_pathname_utf8(entry);
        // The raw name is the fallback when no UTF-8 form is available; without either, the entry
        // is kept with an empty name so that the indices still match the headers.
        if (!name) name = archive_entry_pathname(entry);
        s.entries.push_back({name ? name : "", static_cast<uint64_t>(archive_entry_size(entry)),
                             archive_entry_filetype(entry) == AE_IFDIR});
    }
    return 0;
}

// Appends to names without clearing it. Directories are left out, so a name's place among those
// added is the index extractTo() expects.
int ZipFile7Zip::list(std::vector<std::string>& names) {
    for (const Entry& entry : m_state->entries)
        if (!entry.directory) names.push_back(entry.name);
    return 0;
}

int ZipFile7Zip::extractTo(size_t index, std::vector<uint8_t>& bytes) {
    Utf8Locale locale;
    State& s = *m_state;
    size_t k = 0;
    // Turns an index among files into one among all headers. For directory, a, directory, b and
    // index 1, seen rises only at a, and the loop stops at b with k = 3.
    for (size_t seen = 0; k < s.entries.size(); ++k)
        if (!s.entries[k].directory && seen++ == index) break;
    if (k == s.entries.size()) return SZ_ERROR_PARAM;
    // Runs before the resize below, so a huge declared size is refused before memory is taken for
    // it.
    detail::checkEntrySize(s.entries[k].name, s.entries[k].size);
    archive_entry* entry = nullptr;
    const int result = s.moveTo(k, &entry, false);
    if (result != 0) return result;
    bytes.resize(s.entries[k].size);
    size_t done = 0;
    while (true) {
        const la_ssize_t n = archive_read_data(s.reader, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // Must precede close(), which frees the reader whose error is examined.
            const int code = s.failure(false);
            // The reader's position inside the block is lost.
            s.close();
            bytes.clear();
            return code;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
        if (done == bytes.size()) {
            // Nothing may follow the declared size.
            uint8_t extra;
            // A separate one-byte read is needed because asking for zero bytes would show nothing.
            // Any result but 0, a further byte or an error, rejects the entry.
            if (archive_read_data(s.reader, &extra, 1) != 0) {
                s.close();
                bytes.clear();
                return SZ_ERROR_DATA;
            }
            break;
        }
    }
    // The entry ended before its declared size was reached; partial data is not handed out.
    if (done != bytes.size()) {
        bytes.clear();
        return SZ_ERROR_DATA;
    }
    return 0;
}

std::vector<uint8_t> ZipFile7Zip::extract(size_t index) {
    std::vector<uint8_t> bytes;
    // An empty result means either a failure or an empty entry; extractTo() tells them apart. The
    // exception for an oversized entry passes through.
    if (extractTo(index, bytes) != 0) return {};
    return bytes;
}

} // namespace io
