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

// Downloads the image at url (through the channel's URL cache when it is registered) and decodes it. The
// download gives up after timeoutMs; an answer that is not 200 or is larger than maxPromoImageBytes fails.
// Blocks: run it off the main thread.
bool fetchPromoImage(const std::string& url, PromoImagePixels& image, std::string& error, int timeoutMs = 10000);

// Bytes an image answer may have (32 MiB).
constexpr size_t maxPromoImageBytes = 32u << 20;

// The largest side a promotion image may have, in pixels (4096 unless set).
unsigned maxPromoImageSide();
void setMaxPromoImageSide(unsigned pixels);

} // namespace glimmotv
