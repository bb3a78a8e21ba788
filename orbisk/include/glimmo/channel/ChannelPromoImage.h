#pragma once

#include "veltra/ui/Image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nbx::ui {
class Button;
}

namespace glimmotv {

// A downloaded promotion image, decoded: rows of A8B8G8R8 pixels (R, G, B, A bytes in memory).
using PromoImagePixels = nbx::ui::Bitmap;

// Decodes an image answer (PNG, JPEG, WebP, BMP, TGA). False with the reason in error for bytes that are no
// image, truncated or corrupt, and for images wider or taller than the limit, which are refused from their
// header before any pixel is decoded.
bool decodePromoImage(const std::vector<uint8_t>& bytes, PromoImagePixels& image, std::string& error);

// Downloads the image at url (through the channel's URL cache when it is registered) and decodes it. The
// download gives up after timeoutMs; an answer that is not 200 or is larger than maxPromoImageBytes fails.
// Blocks: run it off the main thread.
bool fetchPromoImage(const std::string& url, PromoImagePixels& image, std::string& error,
                     int timeoutMs = 10000);

// Bytes an image answer may have (32 MiB).
constexpr size_t maxPromoImageBytes = 32u << 20;

// The largest side a promotion image may have, in pixels (4096 unless set).
unsigned maxPromoImageSide();
void setMaxPromoImageSide(unsigned pixels);

// Told on the main thread how an element's image download ended.
class ChannelPromoImageDelegate {
public:
    virtual ~ChannelPromoImageDelegate() = default;
    virtual void promoImageDidLoaded(const std::string& name) = 0;
    virtual void promoImageDidFail(const std::string& name, const std::string& reason) = 0;
};

// One element's image: downloaded and decoded on the promotion images' workers, then, on the main thread,
// made the container's background image at the screen's scale before the delegate hears of it. Nothing
// reaches the container or the delegate once the download is detached or gone.
class ChannelPromoImage {
public:
    ChannelPromoImage(const std::string& url, const std::string& name,
                      std::weak_ptr<nbx::ui::Button> container, ChannelPromoImageDelegate* delegate,
                      int timeoutMs = 10000);
    ~ChannelPromoImage();
    ChannelPromoImage(const ChannelPromoImage&) = delete;
    ChannelPromoImage& operator=(const ChannelPromoImage&) = delete;

    void detach();
    const std::string& elementName() const { return m_name; }

private:
    class Download;
    void finished(const std::shared_ptr<const PromoImagePixels>& image, const std::string& error);

    std::string m_name;
    std::weak_ptr<nbx::ui::Button> m_container;
    ChannelPromoImageDelegate* m_delegate;
    std::shared_ptr<Download> m_download;
};

} // namespace glimmotv
