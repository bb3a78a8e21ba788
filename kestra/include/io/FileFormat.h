#pragma once

#include "io/InputStream.h"

#include <string>

namespace io {

// Kinds of files; the numbers are stable.
enum FileFormat {
    FILEFORMAT_UNKNOWN = 0,
    FILEFORMAT_BMP = 1,
    FILEFORMAT_TGA = 2,
    FILEFORMAT_JPG = 3,
    FILEFORMAT_DDS = 4,
    FILEFORMAT_PSD = 5,
    FILEFORMAT_PNG = 6,
    FILEFORMAT_PCX = 7,
    FILEFORMAT_PNM = 8,
    FILEFORMAT_GIF = 9,
    FILEFORMAT_TIF = 10,
    FILEFORMAT_PVR = 11,
    FILEFORMAT_WAV = 12,
    FILEFORMAT_MP3 = 13,
    FILEFORMAT_HGR = 14,
    FILEFORMAT_RAW = 15,
    FILEFORMAT_WEBP = 16,
    FILEFORMAT_ZIP = 17,
    FILEFORMAT_7Z = 18,
    FILEFORMAT_OGG = 19,
    FILEFORMAT_COUNT = 20,
};

// The kind of a file name by its extension.
FileFormat getFileFormat(const std::string& name);
// "UNKNOWN", "BMP", "JPG", ...
const char* getFileFormatName(FileFormat format);
// The kind of a stream by its first and last bytes, else by its name; the position is kept.
FileFormat detectFileFormat(InputStream& stream);

} // namespace io
