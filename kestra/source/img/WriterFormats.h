/*
 * Tells callers which four file formats an image writer accepts, and builds, without throwing it,
 * the exception they can raise for a format outside that set.
 */
#pragma once

#include "io/FileFormat.h"
#include "io/IOException.h"
#include "lang/Format.h"

namespace img::detail {

inline bool isWritableFormat(io::FileFormat format) {
    return format == io::FILEFORMAT_JPG || format == io::FILEFORMAT_PNG || format == io::FILEFORMAT_RAW ||
           format == io::FILEFORMAT_WEBP;
}

inline io::IOException unsupportedWriterFormat(io::FileFormat format) {
    return io::IOException(
        lang::Format("Unsupported ImageWriter file format {0}", io::getFileFormatName(format)));
}

} // namespace img::detail
