#pragma once

#include "io/DataInput.h"
#include "io/InputStream.h"

namespace io {

// Reads big-endian values from the stream it wraps.
class DataInputStream : public InputStream, public DataInput {
public:
    explicit DataInputStream(const lang::Ptr<InputStream>& source);
    // The source is not kept and must outlive this reader.
    explicit DataInputStream(InputStream* source);

    size_t read(void* buffer, size_t count) override;
    size_t skip(size_t count) override;
    bool seek(int64_t offset, int origin) override;
    int64_t tell() override;

    size_t readFully(void* buffer, size_t count) override;
    bool readBoolean() override;
    int readUnsignedByte() override;
    int readByte() override;
    std::string readBytes(size_t count) override;
    double readDouble() override;
    float readFloat() override;
    int readInt() override;
    int readShort() override;
    std::string readUTF() override;
    void readUTF(char* buffer, size_t capacity) override;
};

} // namespace io
