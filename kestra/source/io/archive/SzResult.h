#pragma once

namespace io::detail {

// Result codes of the archive readers, numbered as the LZMA SDK numbers them.
enum SzResult {
    SZ_OK = 0,
    SZ_ERROR_DATA = 1,
    SZ_ERROR_MEM = 2,
    SZ_ERROR_CRC = 3,
    SZ_ERROR_UNSUPPORTED = 4,
    SZ_ERROR_PARAM = 5,
    SZ_ERROR_INPUT_EOF = 6,
    SZ_ERROR_OUTPUT_EOF = 7,
    SZ_ERROR_READ = 8,
    SZ_ERROR_WRITE = 9,
    SZ_ERROR_PROGRESS = 10,
    SZ_ERROR_FAIL = 11,
    SZ_ERROR_THREAD = 12,
    SZ_ERROR_NO_ARCHIVE = 17,
};

// "SZ_OK" ... "SZ_ERROR_THREAD", or "(unrecognized error)".
const char* szResultName(int code);

} // namespace io::detail
