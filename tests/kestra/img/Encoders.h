/*
 * Turns raw pixel arrays into complete PNG, JPEG or WebP files in memory. Each function sets up
 * the library's state, feeds it the pixels, copies the result into a vector and releases what the
 * library allocated, so calls share nothing. The pixel array must match the given size and format,
 * as its length is not checked here.
 */
#pragma once

// Test fixtures made with the codec libraries themselves, independent of the engine's writers.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace imgtest {

// By default one 8-bit RGB pixel. The rows must be equally long and height must not be 0, because
// encodePng divides by it to find the row length.
struct PngPicture {
    unsigned width = 1, height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> alphas; // tRNS for paletted images
    std::vector<uint8_t> rows;   // packed rows as libpng takes them
};

inline std::vector<uint8_t> encodePng(const PngPicture& picture) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), int(picture.palette.size()));
    if (!picture.alphas.empty())
        png_set_tRNS(png, info, picture.alphas.data(), int(picture.alphas.size()), nullptr);
    // Writes the chunks that precede the pixels, so the palette and alphas must be set before this
    // call.
    png_write_info(png, info);
    // Derived, not computed from the format: 13x11 RGBA pixels are 572 bytes, so 52 a row. This
    // also fits rows of less than 8 bits a pixel.
    const size_t rowBytes = picture.rows.size() / picture.height;
    std::vector<png_bytep> rows(picture.height);
    for (unsigned y = 0; y < picture.height; ++y)
        rows[y] = const_cast<png_bytep>(picture.rows.data() + y * rowBytes);
    // Makes all the passes of an interlaced picture itself, so the rows are handed over just once.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline std::vector<uint8_t> encodeJpeg(unsigned width, unsigned height, J_COLOR_SPACE space, int components,
                                       const std::vector<uint8_t>& pixels, bool progressive = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer with malloc and sets its pointer and size at the finish; they
    // are read only after that, and free releases the buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // Needs the input colour space set before it, and resets quality and scan settings, so those
    // calls must follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        // The library advances next_scanline with each row written, which moves the offset and
        // ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// rgba: width x height pixels of R, G, B, A bytes.
inline std::vector<uint8_t> encodeWebp(unsigned width, unsigned height, const std::vector<uint8_t>& rgba,
                                       bool alpha) {
    uint8_t* data = nullptr;
    size_t size = 0;
    if (alpha) {
        size = WebPEncodeLosslessRGBA(rgba.data(), int(width), int(height), int(width * 4), &data);
    } else {
        std::vector<uint8_t> rgb;
        // Copies R, G and B of each pixel and leaves out A, since the RGB encoder expects 3 bytes
        // a pixel.
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
        size = WebPEncodeLosslessRGB(rgb.data(), int(width), int(height), int(width * 3), &data);
    }
    std::vector<uint8_t> out(data, data + size);
    WebPFree(data);
    return out;
}

} // namespace imgtest
