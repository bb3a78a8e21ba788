#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace io {

// Typed big-endian reads; strings carry a signed 16-bit byte count in front.
class DataInput {
public:
    virtual ~DataInput() = default;

    virtual size_t skip(size_t count) = 0;
    virtual size_t read(void* buffer, size_t count) = 0;
    // Exactly count bytes, else io::IOException.
    virtual size_t readFully(void* buffer, size_t count) = 0;
    virtual bool readBoolean() = 0;
    virtual int readUnsignedByte() = 0;
    virtual int readByte() = 0;
    virtual std::string readBytes(size_t count) = 0;
    virtual double readDouble() = 0;
    virtual float readFloat() = 0;
    virtual int readInt() = 0;
    virtual int readShort() = 0;
    virtual std::string readUTF() = 0;
    // The bytes followed by a 0 byte; the buffer must hold the length plus one.
    virtual void readUTF(char* buffer, size_t capacity) = 0;
};

} // namespace io
