/*
 * Decodes PNG pictures of up to 8 bits per sample by connecting libpng to an input stream. The
 * constructor checks the signature, reads the header chunks, sets the row transformations and
 * picks the native format and palette. readSurface then takes the pixel data from where the
 * constructor stopped, row by row, or as a whole picture when it is interlaced. Nothing rewinds
 * the stream or libpng, so one reader delivers its surface once. libpng errors are logged and
 * thrown as exceptions, while warnings are only logged.
 */
#include "ImageReader_png.h"

#include "io/IOException.h"
#include "lang/Format.h"
#include "lang/Log.h"

#include <png.h>

namespace img::detail {

struct ImageReader_png::Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;

    // Covers a constructor that throws halfway: a null png means there is nothing to free, and
    // info is passed on only if it was created.
    ~Decoder() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

namespace {

void logPng(png_structp png, int level, png_const_charp message) {
    // The error pointer is the input stream given to png_create_read_struct, which lets a message
    // name the file and the current offset.
    auto* stream = static_cast<io::InputStream*>(png_get_error_ptr(png));
    KESTRA_LOG("PNG", level, "%s (offset %zd in file %s)", message, ssize_t(stream->tell()),
               stream->toString().c_str());
}

// libpng must not get control back after an error: the read ends with an exception.
[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    logPng(png, lang::log::ERROR, message);
    throw io::IOException(lang::Format("{0}", message));
}

void pngWarning(png_structp png, png_const_charp message) {
    logPng(png, lang::log::WARNING, message);
}

void pngRead(png_structp png, png_bytep data, size_t length) {
    auto* stream = static_cast<io::InputStream*>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < length) {
        size_t n = stream->read(data + done, length - done);
        // Ends in pngError, which throws, so a stream that has run out cannot keep the loop
        // spinning.
        if (n == 0) png_error(png, "Read Error");
        done += n;
    }
}

} // namespace

ImageReader_png::ImageReader_png(const lang::Ptr<io::InputStream>& stream)
    : ImageReader(stream), m_decoder(std::make_unique<Decoder>()) {
    const std::string name = m_stream->toString();
    png_byte signature[8] = {};
    size_t got = 0;
    // Short reads are collected until 8 bytes are there; a file that ends earlier is rejected
    // along with one whose signature differs.
    while (got < sizeof signature) {
        size_t n = m_stream->read(signature + got, sizeof signature - got);
        if (n == 0) break;
        got += n;
    }
    if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0)
        throw io::IOException(
            lang::Format("png_check_sig failed while loading \"{0}\". File is not png?", name));

    Decoder& d = *m_decoder;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, m_stream.get(), pngError, pngWarning);
    if (!d.png)
        throw io::IOException(lang::Format("png_create_read_struct failed while loading \"{0}\"", name));
    d.info = png_create_info_struct(d.png);
    if (!d.info) {
        // libpng sets d.png to null here, so ~Decoder does not free it a second time.
        png_destroy_read_struct(&d.png, nullptr, nullptr);
        throw io::IOException(lang::Format("png_create_info_struct failed while loading \"{0}\"", name));
    }
    png_set_read_fn(d.png, m_stream.get(), pngRead);
    png_set_error_fn(d.png, m_stream.get(), pngError, pngWarning);
    // The signature has already been taken from the stream; without this call libpng would look
    // for it in the bytes that follow.
    png_set_sig_bytes(d.png, 8);

    png_read_info(d.png, d.info);
    png_uint_32 width, height;
    int bitDepth, colorType;
    png_get_IHDR(d.png, d.info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    m_width = width;
    m_height = height;
    checkDimensions();
    // Samples of 1, 2 or 4 bits get a byte each, as P8 and L8 rows need: a packed byte with four
    // 2-bit indexes becomes four bytes.
    if (bitDepth < 8) png_set_packing(d.png);
    if (bitDepth > 8)
        throw io::IOException(lang::Format(
            "Attempting to load PNG with unsupported larger than 8-bit color depth\nInput: {0}", name));
    // Interlaced pictures are read whole; libpng has to know before it sets up its rows.
    if (png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE) png_set_interlace_handling(d.png);
    // Applies the transformations requested above, so they have to be set before this call. The
    // header values are then fetched again to describe the rows as they will be delivered.
    png_read_update_info(d.png, d.info);
    png_get_IHDR(d.png, d.info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);

    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        m_format = SurfaceFormat::L8;
        break;
    case PNG_COLOR_TYPE_RGB:
        m_format = SurfaceFormat::B8G8R8;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        m_format = SurfaceFormat::A8L8;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        m_format = SurfaceFormat::A8B8G8R8;
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        m_format = SurfaceFormat::P8;
        m_paletteFormat = SurfaceFormat::A8R8G8B8;
        // The table has room for 256 entries whatever the file supplies, so an 8-bit index beyond
        // the file's own colours still lands inside and finds zeros.
        m_palette.assign(256 * 4, 0);
        png_colorp colors = nullptr;
        int count = 0;
        if (png_get_PLTE(d.png, d.info, &colors, &count) && colors) {
            for (int i = 0; i < count && i < 256; ++i) {
                // A8R8G8B8 is stored here with blue in the lowest byte and alpha in the highest.
                m_palette[i * 4] = colors[i].blue;
                m_palette[i * 4 + 1] = colors[i].green;
                m_palette[i * 4 + 2] = colors[i].red;
                m_palette[i * 4 + 3] = 255;
            }
        }
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        // The transparency list may be shorter than the palette: 3 alphas change entries 0 to 2,
        // and the other colours stay opaque at 255.
        if (png_get_tRNS(d.png, d.info, &alphas, &alphaCount, nullptr) && alphas)
            for (int i = 0; i < alphaCount && i < 256; ++i)
                m_palette[i * 4 + 3] = alphas[i];
        break;
    }
    default:
        break;
    }
    // Taken from the native format, so it has to follow the switch.
    m_rowSize = size_t(m_format.getImageSize(m_width, 1));
}

ImageReader_png::~ImageReader_png() = default;

void ImageReader_png::readSurface(void* buffer, size_t, unsigned, SurfaceFormat format,
                                  lang::Optional<size_t> pitch, const void* palette,
                                  SurfaceFormat paletteFormat) {
    Decoder& d = *m_decoder;
    const size_t dstPitch = destinationPitch(format, pitch);
    auto* dst = static_cast<uint8_t*>(buffer);
    if (png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE) {
        // Interlaced data spreads each part of the picture over several passes, so no row is final
        // until the last pass. The whole picture is therefore decoded first and converted in one
        // go.
        std::vector<uint8_t> image(m_rowSize * m_height, 0);
        std::vector<png_bytep> rows(m_height);
        for (uint32_t y = 0; y < m_height; ++y)
            rows[y] = image.data() + y * m_rowSize;
        png_read_image(d.png, rows.data());
        format.copyRect(dst, dstPitch, paletteFormat, palette, m_format, image.data(), m_rowSize,
                        getPaletteFormat(), getPalette(), m_width, m_height);
        return;
    }
    // libpng hands out rows from top to bottom, each call continuing after the last one.
    convertRows(
        m_rowSize, false, [&](uint8_t* row) { png_read_row(d.png, row, nullptr); }, buffer, format, pitch,
        palette, paletteFormat);
}

} // namespace img::detail
