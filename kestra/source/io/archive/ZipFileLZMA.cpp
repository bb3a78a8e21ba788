/*
 * Decodes a single-entry LZMA container with liblzma and reports decoder failures under SZ_ result
 * names. decompress does the work in rounds: refill the input buffer, decode into the output
 * buffer, check the limit, write. ZipFileLZMA runs it once in open, and the entry methods only
 * hand out the finished buffer. Because of that, damaged data shows up as an exception from open
 * and not at extraction.
 */
#include "ZipFileLZMA.h"

#include "EntryLimit.h"
#include "SzResult.h"
#include "io/IOException.h"
#include "io/ZipFileInputStream.h"

#include <algorithm>
#include <cstring>
#include <lzma.h>
#include <memory>
#include <vector>

namespace io::detail {

namespace {

constexpr size_t BUFFER_SIZE = 65536;
constexpr uint8_t MAGIC[9] = {0x89, 'L', 'Z', 'M', 'A', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint64_t UNKNOWN_SIZE = ~uint64_t(0);
// The largest properties byte: lc < 9, lp < 5, pb < 5.
constexpr uint8_t MAX_PROPERTIES = 9 * 5 * 5 - 1;
// What the decoder may allocate beyond the dictionary.
constexpr uint64_t DECODER_OVERHEAD = 1 << 20;

[[noreturn]] void stepFailed(const char* step, int code) {
    throw IOException(lang::Format(std::string(step) + ": {0}({1})", szResultName(code), code));
}

// A stream may deliver less than asked for, so this repeats until the count is met. A smaller
// result means the input ended.
size_t readFully(InputStream& input, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const size_t n = input.read(buffer + done, count - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

int codeOf(lzma_ret ret) {
    switch (ret) {
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
        return SZ_ERROR_MEM;
    case LZMA_OPTIONS_ERROR:
    case LZMA_FORMAT_ERROR:
        return SZ_ERROR_UNSUPPORTED;
    case LZMA_DATA_ERROR:
        return SZ_ERROR_DATA;
    case LZMA_BUF_ERROR:
        return SZ_ERROR_INPUT_EOF;
    default:
        return SZ_ERROR_FAIL;
    }
}

// Frees liblzma's memory on every way out of decompress, including the exceptions thrown in its
// loop.
struct Decoder {
    lzma_stream stream = LZMA_STREAM_INIT;
    ~Decoder() { lzma_end(&stream); }
};

} // namespace

// The names are indexed by code, so their order has to match the numeric values in SzResult.h.
const char* szResultName(int code) {
    static const char* const names[] = {
        "SZ_OK",
        "SZ_ERROR_DATA",
        "SZ_ERROR_MEM",
        "SZ_ERROR_CRC",
        "SZ_ERROR_UNSUPPORTED",
        "SZ_ERROR_PARAM",
        "SZ_ERROR_INPUT_EOF",
        "SZ_ERROR_OUTPUT_EOF",
        "SZ_ERROR_READ",
        "SZ_ERROR_WRITE",
        "SZ_ERROR_PROGRESS",
        "SZ_ERROR_FAIL",
        "SZ_ERROR_THREAD",
    };
    return code >= 0 && code <= SZ_ERROR_THREAD ? names[code] : "(unrecognized error)";
}

void ZipFileLZMA::decompress(InputStream& input, OutputStream& output) {
    // Bytes 0 to 8 are the magic, 9 the properties, 10 to 13 the dictionary size and 14 to 21 the
    // unpacked size. From byte 9 on, this is the 13-byte header of a plain .lzma file.
    uint8_t header[22];
    if (readFully(input, header, 9) != 9 || std::memcmp(header, MAGIC, 9) != 0 ||
        readFully(input, header + 9, 13) != 13)
        throw IOException("LZMA::decompress: Invalid header");
    // Little-endian: bytes 00 01 followed by six zeros give 256. Eight bytes of FF mean that the
    // size is unknown.
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= uint64_t(header[14 + i]) << (8 * i);
    const bool known = size != UNKNOWN_SIZE;
    const uint64_t limit = ZipFileInputStream::getMaxEntrySize();
    if (known) checkEntrySize(input.toString(), size);

    // The decoder's own checks would report a bad properties byte only once decoding starts.
    if (header[9] > MAX_PROPERTIES) stepFailed("LzmaDec_Allocate", SZ_ERROR_UNSUPPORTED);
    Decoder decoder;
    // The dictionary size comes from the header, so memory is capped at the entry limit plus 1
    // MiB, 257 MiB by default. The min keeps the sum from wrapping when the limit is near the
    // largest 64-bit value.
    lzma_ret ret = lzma_alone_decoder(&decoder.stream,
                                      std::min(limit, UNKNOWN_SIZE - DECODER_OVERHEAD) + DECODER_OVERHEAD);
    if (ret != LZMA_OK) stepFailed("LzmaDec_Allocate", codeOf(ret));
    // The decoder is given the properties with the size unknown: a known size is counted here, so that
    // an end mark before it is reached reads as data that ends early.
    std::memset(header + 14, 0xFF, 8);
    // The decoder first gets the patched header from memory; the stream is read only when those 13
    // bytes are used up.
    decoder.stream.next_in = header + 9;
    decoder.stream.avail_in = 13;
    std::vector<uint8_t> in(BUFFER_SIZE), out(BUFFER_SIZE);
    uint64_t produced = 0;
    bool inputEnded = false;
    while (true) {
        if (decoder.stream.avail_in == 0 && !inputEnded) {
            size_t n = 0;
            try {
                n = input.read(in.data(), in.size());
            } catch (...) {
                stepFailed("Reading from input stream failed", SZ_ERROR_READ);
            }
            inputEnded = n == 0;
            decoder.stream.next_in = in.data();
            decoder.stream.avail_in = n;
        }
        // A known size caps the round, so produced cannot pass it: 70000 bytes come as at most
        // 65536 and then the remaining 4464.
        const size_t room = known ? std::min<uint64_t>(out.size(), size - produced) : out.size();
        decoder.stream.next_out = out.data();
        decoder.stream.avail_out = room;
        // LZMA_FINISH says that no more input follows. A truncated stream then ends in
        // LZMA_BUF_ERROR, which stops the loop below.
        ret = lzma_code(&decoder.stream, inputEnded ? LZMA_FINISH : LZMA_RUN);
        if (ret == LZMA_MEMLIMIT_ERROR || ret == LZMA_OPTIONS_ERROR || ret == LZMA_MEM_ERROR)
            stepFailed("LzmaDec_Allocate", codeOf(ret));
        if (ret != LZMA_OK && ret != LZMA_STREAM_END && ret != LZMA_BUF_ERROR)
            stepFailed("LzmaDec_DecodeToBuf", codeOf(ret));
        const size_t outUsed = room - decoder.stream.avail_out;
        produced += outUsed;
        // An unknown size is checked as it grows, before the round is written, so no output beyond
        // the limit reaches the stream.
        if (!known && produced > limit) checkEntrySize(input.toString(), produced);
        if (outUsed > 0) {
            // A short write and an exception from the output end in the same error.
            bool written = false;
            try {
                written = output.write(out.data(), outUsed) == outUsed;
            } catch (...) {
            }
            if (!written) throw IOException("Writing to output stream failed");
        }
        // A known size is enough to finish, with or without an end mark. The input may have been
        // read past the end of the LZMA data by then, as it is fetched in blocks.
        if (known && produced == size) return;
        // An end mark before a known size, or input that runs out before the end.
        if (ret == LZMA_STREAM_END && !known) return;
        if (ret != LZMA_OK) throw IOException("Unknown error");
    }
}

ZipFileLZMA::ZipFileLZMA() : m_output(4096) {}

int ZipFileLZMA::open(InputStream* stream) {
    // Clears an earlier archive's data, since decompress appends. Failures throw, so the result is
    // 0 whenever open returns.
    m_output.reset();
    m_name = stream->toString();
    decompress(*stream, m_output);
    return 0;
}

int ZipFileLZMA::list(std::vector<std::string>& names) {
    names.push_back(m_name);
    return 0;
}

// The index is ignored because there is one entry; openEntry refuses other indices beforehand.
int ZipFileLZMA::extractTo(size_t, std::vector<uint8_t>& bytes) {
    bytes = m_output.buffer();
    return 0;
}

std::vector<uint8_t> ZipFileLZMA::extract(size_t) {
    return m_output.buffer();
}

} // namespace io::detail
