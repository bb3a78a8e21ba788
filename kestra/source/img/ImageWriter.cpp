/*
 * Encodes a block of pixels as JPEG, PNG, WebP or raw bytes and sends the result to an output
 * stream. The entry point dispatches on the file format, and the encoders take source rows as
 * tightly packed, with the row size worked out from the surface format. JPEG and PNG hand data to
 * the stream through library callbacks while they encode, whereas WebP collects its output in
 * memory and writes it once encoding has succeeded. Errors inside libjpeg and libpng come back as
 * exceptions thrown from their error callbacks, so local guards release the library state during
 * unwinding.
 */
#include "img/ImageWriter.h"

#include "WriterFormats.h"

#include "io/IOException.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"

#include <cstdio>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <webp/encode.h>

namespace img {
namespace {

void writeAll(io::OutputStream& stream, const void* data, size_t count) {
    if (stream.write(data, count) != count)
        throw io::IOException(
            lang::Format("Failed to write {0} bytes to {1}", double(count), stream.toString()));
}

// ---- JPEG ----

constexpr size_t JPEG_BUFFER_SIZE = 16384;

// Ties the libjpeg callbacks to the output stream. writeJpeg keeps it on its stack and points
// client_data at it, which is how the callbacks find it again from the compressor.
struct JpegDestination {
    jpeg_destination_mgr manager{};
    io::OutputStream* stream = nullptr;
    JOCTET* buffer = nullptr;
};

JpegDestination& destinationOf(j_compress_ptr cinfo) {
    return *static_cast<JpegDestination*>(cinfo->client_data);
}

void initDestination(j_compress_ptr cinfo) {
    JpegDestination& d = destinationOf(cinfo);
    // Taken from the compressor's image pool, so libjpeg frees the buffer and no callback has to.
    d.buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, JPEG_BUFFER_SIZE));
    d.manager.next_output_byte = d.buffer;
    d.manager.free_in_buffer = JPEG_BUFFER_SIZE;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    JpegDestination& d = destinationOf(cinfo);
    // Writes the whole buffer and ignores free_in_buffer, because libjpeg does not keep that count
    // up to date when it calls here.
    writeAll(*d.stream, d.buffer, JPEG_BUFFER_SIZE);
    d.manager.next_output_byte = d.buffer;
    d.manager.free_in_buffer = JPEG_BUFFER_SIZE;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    JpegDestination& d = destinationOf(cinfo);
    // The last stretch is usually partial: with 16000 bytes still free, 16384 - 16000 = 384 bytes
    // are written.
    const size_t filled = JPEG_BUFFER_SIZE - d.manager.free_in_buffer;
    if (filled) writeAll(*d.stream, d.buffer, filled);
}

// libjpeg must not get control back after an error: the write ends with an exception, and the
// compressor (destroyed by the caller's guard) writes nothing more.
[[noreturn]] void jpegWriteError(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    throw io::IOException(lang::Format("Error while writing JPEG: {0}", message));
}

void silent(j_common_ptr) {}

void writeJpeg(io::OutputStream& stream, const void* pixels, unsigned width, unsigned height,
               SurfaceFormat format, int quality) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    // B8G8R8 stores red first in memory, which is the order JCS_RGB expects; any alpha is dropped
    // here.
    SurfaceFormat(SurfaceFormat::B8G8R8)
        .copyRect(rgb.data(), size_t(width) * 3, SurfaceFormat(), nullptr, format, pixels,
                  size_t(format.getImageSize(width, 1)), SurfaceFormat(), nullptr, width, height);

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    // Set after jpeg_std_error, which fills in the default handlers, and before
    // jpeg_create_compress, which can already report an error.
    errors.error_exit = jpegWriteError;
    errors.output_message = silent;
    jpeg_create_compress(&cinfo);
    struct Guard {
        jpeg_compress_struct* cinfo;
        ~Guard() { jpeg_destroy_compress(cinfo); }
    } guard{&cinfo};

    JpegDestination destination;
    destination.stream = &stream;
    destination.manager.init_destination = initDestination;
    destination.manager.empty_output_buffer = emptyOutputBuffer;
    destination.manager.term_destination = termDestination;
    cinfo.client_data = &destination;
    // The destination is attached after jpeg_create_compress, which clears the structure and would
    // drop an earlier one.
    cinfo.dest = &destination.manager;

    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (unsigned y = 0; y < height; ++y) {
        JSAMPROW row = rgb.data() + size_t(y) * width * 3;
        // One call takes the whole row, since emptyOutputBuffer never asks libjpeg to suspend.
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
}

// ---- PNG ----

[[noreturn]] void pngWriteError(png_structp, png_const_charp message) {
    throw io::IOException(lang::Format("Error while writing PNG: {0}", message));
}

void pngWriteWarning(png_structp, png_const_charp) {}

void pngWrite(png_structp png, png_bytep data, size_t length) {
    auto* stream = static_cast<io::OutputStream*>(png_get_io_ptr(png));
    // png_error ends in pngWriteError, so a short write leaves the encoder as an IOException.
    if (stream->write(data, length) != length) png_error(png, "Write Error");
}

// Does nothing but must be passed: given a null flush function, libpng may fall back to its stdio
// one, which would take the stream pointer for a FILE.
void pngFlush(png_structp) {}

void writePng(io::OutputStream& stream, const void* pixels, unsigned width, unsigned height,
              SurfaceFormat format) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngWriteError, pngWriteWarning);
    if (!png)
        throw io::IOException(
            lang::Format("png_create_write_struct failed while saving \"{0}\" ({1}x{2}, srcformat {3})",
                         stream.toString(), width, height, format.toString()));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        // The guard does not exist yet, so the write struct is released by hand.
        png_destroy_write_struct(&png, nullptr);
        throw io::IOException(
            lang::Format("png_create_info_struct failed while saving \"{0}\" ({1}x{2}, format {3})",
                         stream.toString(), width, height, format.toString()));
    }
    struct Guard {
        png_structp& png;
        png_infop& info;
        ~Guard() { png_destroy_write_struct(&png, &info); }
    } guard{png, info};

    png_set_write_fn(png, &stream, pngWrite, pngFlush);
    const bool alpha = format.hasAlpha();
    const SurfaceFormat rowFormat = alpha ? SurfaceFormat::A8R8G8B8 : SurfaceFormat::R8G8B8;
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Both row formats hold blue first.
    png_set_bgr(png);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(rowFormat.getImageSize(width, 1)));
    const size_t sourcePitch = size_t(format.getImageSize(width, 1));
    for (unsigned y = 0; y < height; ++y) {
        // Converts one row at a time, so the extra memory stays at a single row whatever the
        // height.
        rowFormat.copyPixels(row.data(), SurfaceFormat(), nullptr, format,
                             static_cast<const uint8_t*>(pixels) + size_t(y) * sourcePitch, SurfaceFormat(),
                             nullptr, width);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
}

} // namespace

void ImageWriter::writeWebP(io::OutputStream& stream, const void* pixels, unsigned width, unsigned height,
                            SurfaceFormat format, bool lossless, float quality) {
    int (*import)(WebPPicture*, const uint8_t*, int) = nullptr;
    // The import functions are named by byte order in memory, while the surface formats name
    // channels from the highest bits down, so A8R8G8B8 pairs with BGRA.
    switch (format.type()) {
    case SurfaceFormat::R8G8B8:
        import = WebPPictureImportBGR;
        break;
    case SurfaceFormat::B8G8R8:
        import = WebPPictureImportRGB;
        break;
    case SurfaceFormat::A8R8G8B8:
        import = WebPPictureImportBGRA;
        break;
    case SurfaceFormat::A8B8G8R8:
        import = WebPPictureImportRGBA;
        break;
    default:
        throw lang::Exception(lang::Format("WebP does not support surface format {0}", format.toString()));
    }
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw lang::Exception("WebP encoder version mismatch");
    config.lossless = lossless ? 1 : 0;
    // Method 0 is the encoder's fastest setting and 6 its slowest and most thorough.
    config.method = lossless ? 0 : 6;
    config.alpha_quality = int(quality);

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw lang::Exception("WebP encoder version mismatch");
    picture.width = int(width);
    picture.height = int(height);
    // Lossless output needs the pixels kept as ARGB; imported as YUV they would already be lossy.
    picture.use_argb = lossless ? 1 : 0;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // Placed before the import, so the memory of both the picture and the writer is released on
    // every later exit, a throwing writeAll included.
    struct Guard {
        WebPPicture& picture;
        WebPMemoryWriter& writer;
        ~Guard() {
            WebPPictureFree(&picture);
            WebPMemoryWriterClear(&writer);
        }
    } guard{picture, writer};

    const int stride = int(format.getImageSize(width, 1));
    bool ok = import(&picture, static_cast<const uint8_t*>(pixels), stride) != 0;
    if (ok) {
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;
        ok = WebPEncode(&config, &picture) != 0;
    }
    // A failed import or encode is logged and leaves the stream untouched.
    if (!ok) {
        KESTRA_LOG("", lang::log::ERROR, "Failed to encode WebP. Error code: %d", int(picture.error_code));
        return;
    }
    writeAll(stream, writer.mem, writer.size);
}

void ImageWriter::write(io::OutputStream& stream, io::FileFormat format, const void* pixels, unsigned width,
                        unsigned height, SurfaceFormat sourceFormat) {
    switch (format) {
    case io::FILEFORMAT_JPG:
        writeJpeg(stream, pixels, width, height, sourceFormat, 100);
        return;
    case io::FILEFORMAT_PNG:
        writePng(stream, pixels, width, height, sourceFormat);
        return;
    case io::FILEFORMAT_RAW:
        // Raw output has no header and no conversion, so whoever reads it must know the size and
        // format beforehand.
        writeAll(stream, pixels, size_t(sourceFormat.getImageSize(width, height)));
        return;
    case io::FILEFORMAT_WEBP:
        writeWebP(stream, pixels, width, height, sourceFormat, false, 100);
        return;
    default:
        throw detail::unsupportedWriterFormat(format);
    }
}

} // namespace img
