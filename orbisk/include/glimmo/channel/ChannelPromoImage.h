#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glimmotv {

// A downloaded promotion image, decoded: rows of A8B8G8R8 pixels (R, G, B, A bytes in memory).
struct PromoImagePixels {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes an image answer (PNG, JPEG, WebP, BMP, TGA). False with the reason in error for bytes that are no
// image, truncated or corrupt, and for images wider or taller than the limit, which are refused from their
// header before any pixel is decoded.
bool decodePromoImage(const std::vector<uint8_t>& bytes, PromoImagePixels& image, std::string& error);

// The largest side a promotion image may have, in pixels (4096 unless set).
unsigned maxPromoImageSide();
void setMaxPromoImageSide(unsigned pixels);

} // namespace glimmotv
