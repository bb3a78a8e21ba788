#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace io {

// A source of bytes. Every operation that a derived stream does not override goes to the stream it
// was built over, so the class serves as interface, filter base and non-owning proxy at once.
class InputStream : public lang::Object {
public:
    // Keeps a reference to source (which may be null); the defaults then go to it.
    explicit InputStream(const lang::Ptr<InputStream>& source);
    // A proxy: the defaults go to target, which is not owned and must outlive this stream.
    explicit InputStream(InputStream* target);
    ~InputStream() override;

    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Number of bytes placed in buffer, 0 at the end of the data.
    virtual size_t read(void* buffer, size_t count);
    virtual size_t skip(size_t count);
    // origin is SEEK_SET, SEEK_CUR or SEEK_END.
    virtual bool seek(int64_t offset, int origin);
    virtual int64_t tell();
    virtual uint64_t available();
    virtual std::string toString();

    // The stream that the default operations use, or null when there is none.
    InputStream* stream() const { return m_target != this ? m_target : m_source.get(); }

    // Everything that remains, sized once by available().
    static std::vector<uint8_t> readAll(InputStream& stream);
    static std::string readAllAsString(InputStream& stream);
    // As above, for what is read whole from outside: more than limit bytes throws io::IOException.
    static std::vector<uint8_t> readAll(InputStream& stream, uint64_t limit);
    static std::string readAllAsString(InputStream& stream, uint64_t limit);

protected:
    InputStream() : InputStream(lang::Ptr<InputStream>()) {}

private:
    lang::Ptr<InputStream> m_source;
    InputStream* m_target;
};

} // namespace io
