#include "io/DataInputStream.h"

#include "io/IOException.h"
#include "lang/Format.h"

#include <algorithm>
#include <cstring>

namespace io {

namespace {

template <size_t N> uint64_t bigEndian(const uint8_t (&bytes)[N]) {
    uint64_t value = 0;
    for (uint8_t b : bytes)
        value = (value << 8) | b;
    return value;
}

} // namespace

DataInputStream::DataInputStream(const lang::Ptr<InputStream>& source) : InputStream(source) {}

DataInputStream::DataInputStream(InputStream* source) : InputStream(source) {}

size_t DataInputStream::read(void* buffer, size_t count) {
    return InputStream::read(buffer, count);
}

size_t DataInputStream::skip(size_t count) {
    return InputStream::skip(count);
}

bool DataInputStream::seek(int64_t offset, int origin) {
    return InputStream::seek(offset, origin);
}

int64_t DataInputStream::tell() {
    return InputStream::tell();
}

// Reads on after a short read: a wrapped stream may deliver less than asked before its end.
size_t DataInputStream::readFully(void* buffer, size_t count) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < count) {
        const size_t k = read(out + got, count - got);
        if (k == 0) throw IOException(lang::Format("Unexpected end of file in {0}.", toString()));
        got += k;
    }
    return count;
}

bool DataInputStream::readBoolean() {
    return readUnsignedByte() != 0;
}

int DataInputStream::readUnsignedByte() {
    uint8_t b[1];
    readFully(b, 1);
    return b[0];
}

int DataInputStream::readByte() {
    return static_cast<int8_t>(readUnsignedByte());
}

// Grows with the bytes that actually arrive, so a corrupt count cannot ask for a huge block up front.
std::string DataInputStream::readBytes(size_t count) {
    constexpr size_t STEP = 64 * 1024;
    std::string out;
    while (out.size() < count) {
        const size_t start = out.size();
        const size_t n = std::min(count - start, STEP);
        out.resize(start + n);
        readFully(out.data() + start, n);
    }
    return out;
}

double DataInputStream::readDouble() {
    uint8_t b[8];
    readFully(b, sizeof(b));
    const uint64_t bits = bigEndian(b);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

float DataInputStream::readFloat() {
    const uint32_t bits = static_cast<uint32_t>(readInt());
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

int DataInputStream::readInt() {
    uint8_t b[4];
    readFully(b, sizeof(b));
    return static_cast<int32_t>(static_cast<uint32_t>(bigEndian(b)));
}

int DataInputStream::readShort() {
    uint8_t b[2];
    readFully(b, sizeof(b));
    return static_cast<int16_t>(static_cast<uint16_t>(bigEndian(b)));
}

std::string DataInputStream::readUTF() {
    const int length = readShort();
    if (length < 0) throw IOException(lang::Format("Invalid UTF-8 data in {0}.", toString()));
    return readBytes(static_cast<size_t>(length));
}

void DataInputStream::readUTF(char* buffer, size_t capacity) {
    const int length = readShort();
    if (length < 0) throw IOException(lang::Format("Invalid UTF-8 data in {0}.", toString()));
    if (static_cast<size_t>(length) >= capacity)
        throw IOException(lang::Format("Too small buffer ({0}) for UTF-8 data in {1}.",
                                       static_cast<double>(capacity), toString()));
    readFully(buffer, static_cast<size_t>(length));
    buffer[length] = 0;
}

} // namespace io
