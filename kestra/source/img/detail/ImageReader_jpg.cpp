/*
 * Decodes JPEG pictures by connecting libjpeg to an input stream through a custom data source. The
 * constructor reads the header, checks the size and starts the decompression; readSurface then
 * takes the scanlines in order and finishes it. The Decoder is shared by both steps and is reached
 * from the callbacks through client_data. Since decoding is neither restarted nor rewound, one
 * reader delivers its surface once. Errors leave libjpeg as exceptions, and warnings are silenced.
 */
#include "ImageReader_jpg.h"

#include "io/IOException.h"
#include "lang/Format.h"

#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace img::detail {

// libjpeg keeps pointers to errors, source and the object itself, so a Decoder must stay at one
// address; the reader holds it on the heap. The zeroed cinfo lets the destructor run even if
// creation never took place.
struct ImageReader_jpg::Decoder {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    io::InputStream* stream = nullptr;
    JOCTET* buffer = nullptr;
    bool startOfFile = true;
    size_t rowSize = 0;

    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
};

namespace {

constexpr size_t SOURCE_BUFFER_SIZE = 4096;

ImageReader_jpg::Decoder& decoderOf(j_decompress_ptr cinfo) {
    return *static_cast<ImageReader_jpg::Decoder*>(cinfo->client_data);
}

// Every libjpeg error ends the decoding with an exception; libjpeg never gets control back.
[[noreturn]] void errorExit(j_common_ptr cinfo) {
    // The later cleanup in readSurface and ~Decoder stays harmless, because libjpeg ignores abort
    // and destroy on an object that is already destroyed.
    jpeg_abort(cinfo);
    jpeg_destroy(cinfo);
    throw io::IOException("Error while reading JPEG.");
}

// Replaces libjpeg's default, which prints messages to stderr.
void outputMessage(j_common_ptr) {}

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    ImageReader_jpg::Decoder& d = decoderOf(cinfo);
    size_t n = d.stream->read(d.buffer, SOURCE_BUFFER_SIZE);
    if (n == 0) {
        if (d.startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // A cut-off file decodes as far as it goes: libjpeg fills the rest.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        d.buffer[0] = 0xFF;
        d.buffer[1] = JPEG_EOI;
        n = 2;
    }
    d.source.next_input_byte = d.buffer;
    d.source.bytes_in_buffer = n;
    d.startOfFile = false;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr& src = decoderOf(cinfo).source;
    // With 1000 bytes buffered, skipping 5000 drops those, refills and moves on by the remaining
    // 4000. At the end of the file each refill still supplies two bytes, so the loop ends.
    while (size_t(count) > src.bytes_in_buffer) {
        count -= long(src.bytes_in_buffer);
        fillInputBuffer(cinfo);
    }
    src.next_input_byte += count;
    src.bytes_in_buffer -= size_t(count);
}

void termSource(j_decompress_ptr) {}

const char* colorSpaceName(int space) {
    static const char* const NAMES[] = {"JCS_UNKNOWN", "JCS_GRAYSCALE", "JCS_RGB",
                                        "JCS_YCbCr",   "JCS_CMYK",      "JCS_YCCK"};
    // Values outside the table, such as the extended colour spaces of some libjpeg variants, fall
    // back to the first name.
    return space >= 1 && space <= 5 ? NAMES[space] : NAMES[0];
}

} // namespace

ImageReader_jpg::ImageReader_jpg(const lang::Ptr<io::InputStream>& stream)
    : ImageReader(stream), m_decoder(std::make_unique<Decoder>()) {
    Decoder& d = *m_decoder;
    d.stream = m_stream.get();
    // The error manager has to be in place before jpeg_create_decompress, which can already report
    // errors.
    d.cinfo.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = errorExit;
    d.errors.output_message = outputMessage;
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.client_data = &d;

    // Memory from the permanent pool lives until the decompressor is destroyed, so buffer is not
    // freed separately. The zeroed source holds no bytes, which makes libjpeg call fillInputBuffer
    // first.
    d.buffer = static_cast<JOCTET*>((*d.cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&d.cinfo),
                                                                JPOOL_PERMANENT, SOURCE_BUFFER_SIZE));
    d.source.init_source = initSource;
    d.source.fill_input_buffer = fillInputBuffer;
    d.source.skip_input_data = skipInputData;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = termSource;
    d.cinfo.src = &d.source;

    jpeg_read_header(&d.cinfo, TRUE);
    m_width = d.cinfo.image_width;
    m_height = d.cinfo.image_height;
    // Refuses an oversized picture before jpeg_start_decompress allocates its working memory.
    checkDimensions();
    jpeg_start_decompress(&d.cinfo);

    // By default libjpeg turns YCbCr into RGB, so ordinary colour files arrive here as JCS_RGB.
    // CMYK and YCCK files come out as CMYK and are refused.
    switch (d.cinfo.out_color_space) {
    case JCS_GRAYSCALE:
        m_format = SurfaceFormat::L8;
        break;
    case JCS_RGB:
        m_format = SurfaceFormat::B8G8R8;
        break;
    default:
        throw io::IOException(lang::Format("Unsupported JPEG format '{0}' in input '{1}'!",
                                           colorSpaceName(d.cinfo.out_color_space), m_stream->toString()));
    }
    m_width = d.cinfo.output_width;
    m_height = d.cinfo.output_height;
    d.rowSize = size_t(m_width) * d.cinfo.output_components;
}

// Defined here because unique_ptr needs the complete Decoder type to delete it.
ImageReader_jpg::~ImageReader_jpg() = default;

void ImageReader_jpg::readSurface(void* buffer, size_t, unsigned, SurfaceFormat format,
                                  lang::Optional<size_t> pitch, const void* palette,
                                  SurfaceFormat paletteFormat) {
    Decoder& d = *m_decoder;
    try {
        convertRows(
            d.rowSize, false,
            [&](uint8_t* row) {
                JSAMPROW rows[1] = {row};
                if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1)
                    throw io::IOException("Error while reading JPEG.");
            },
            buffer, format, pitch, palette, paletteFormat);
    } catch (...) {
        // Drops the unfinished picture; jpeg_finish_decompress would itself fail with rows still
        // unread.
        jpeg_abort_decompress(&d.cinfo);
        throw;
    }
    jpeg_finish_decompress(&d.cinfo);
}

} // namespace img::detail
