/*
 * Downloads a promo picture on a worker, decodes it to RGBA pixels and puts it on a button. The
 * constructor starts the work at once; the worker runs fetchPromoImage, which ends in
 * decodePromoImage, and posts the outcome through a shared gate to finished. Closing that gate in
 * detach is what lets the image object be destroyed while its download is still running. Failures
 * travel as a false result with an error text, and reach the delegate as promoImageDidFail.
 */
#include "glimmo/channel/ChannelPromoImage.h"

#include "MainThreadGate.h"

#include "glimmo/channel/CachedURLProtocol.h"
#include "img/ImageReader.h"
#include "io/ByteArrayInputStream.h"
#include "io/FileFormat.h"
#include "lang/Exception.h"
#include "net/HttpRequest.h"
#include "veltra/core/TaskDispatcher.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/Screen.h"

#include <atomic>
#include <exception>

namespace glimmotv {

namespace {

// Atomic, because the workers read the limit while another thread may be setting it.
std::atomic<unsigned> maxSide{4096};

// A few downloads at once; the workers end when there is nothing to load.
nbx::TaskDispatcher& imageWorkers() {
    // Never destroyed: a download may still run while the process exits.
    static nbx::TaskDispatcher* workers = new nbx::TaskDispatcher(false, false, 3, 0);
    return *workers;
}

} // namespace

// The link from a worker back to its image, open while the image is attached.
class ChannelPromoImage::Download : public MainThreadGate {};

ChannelPromoImage::ChannelPromoImage(const std::string& url, const std::string& name,
                                     std::weak_ptr<nbx::ui::Button> container,
                                     ChannelPromoImageDelegate* delegate, int timeoutMs)
    : m_name(name), m_container(std::move(container)), m_delegate(delegate),
      m_download(std::make_shared<Download>()) {
    // The worker holds the gate by shared pointer, and the address and timeout by value, so it
    // needs nothing from this object while it loads. The raw self pointer is used only inside the
    // posted hook.
    imageWorkers().dispatch([download = m_download, self = this, url, timeoutMs] {
        auto image = std::make_shared<PromoImagePixels>();
        std::string error;
        // A null image is how finished recognises a failure.
        if (!fetchPromoImage(url, *image, error, timeoutMs)) image.reset();
        // The hook runs only while this image is attached, so self is alive when it does.
        download->post([self, image, error] { self->finished(image, error); });
    });
}

ChannelPromoImage::~ChannelPromoImage() {
    detach();
}

// The destructor calls this again after an owner's own detach, so each step must bear repeating.
// Closing the gate comes first, so that no outcome arrives while the members are being cleared.
void ChannelPromoImage::detach() {
    m_download->close();
    m_delegate = nullptr;
    m_container.reset();
}

void ChannelPromoImage::finished(const std::shared_ptr<const PromoImagePixels>& image,
                                 const std::string& error) {
    // Copies: the delegate may let this image go.
    ChannelPromoImageDelegate* delegate = m_delegate;
    const std::string name = m_name;
    const std::shared_ptr<nbx::ui::Button> container = m_container.lock();
    // No member is touched after this point, since either report may destroy the object.
    m_container.reset();
    if (!image) {
        if (delegate) delegate->promoImageDidFail(name, error);
        return;
    }
    if (container)
        container->setBackgroundImage(
            nbx::ui::Image::fromBitmap(image, nbx::ui::Screen::main().info().scale));
    // A picture whose button has gone is dropped without a report, while a failure is reported
    // either way.
    if (delegate && container) delegate->promoImageDidLoaded(name);
}

unsigned maxPromoImageSide() {
    return maxSide.load();
}

void setMaxPromoImageSide(unsigned pixels) {
    maxSide.store(pixels);
}

bool decodePromoImage(const std::vector<uint8_t>& bytes, PromoImagePixels& image, std::string& error) {
    image = {};
    try {
        lang::Ptr<io::InputStream> stream(new io::ByteArrayInputStream(bytes));
        // The kind of picture is judged from its bytes, not from the address or the answer's
        // headers.
        const io::FileFormat format = io::detectFileFormat(*stream);
        if (format != io::FILEFORMAT_PNG && format != io::FILEFORMAT_JPG && format != io::FILEFORMAT_WEBP &&
            format != io::FILEFORMAT_BMP && format != io::FILEFORMAT_TGA) {
            error = "the answer is not an image";
            return false;
        }
        img::ImageReader reader(stream, format);
        // Read once, so the check and the message agree even if the limit changes meanwhile.
        const unsigned limit = maxPromoImageSide();
        // Checked before the pixels are read, which bounds the memory: 4096 x 4096 at four bytes a
        // pixel is 64 MiB. With that limit, a width of 4097 is refused and 4096 accepted.
        if (reader.getWidth() == 0 || reader.getHeight() == 0 || reader.getWidth() > limit ||
            reader.getHeight() > limit) {
            error = std::string("the image is ")
                        .append(std::to_string(reader.getWidth()))
                        .append(" x ")
                        .append(std::to_string(reader.getHeight()))
                        .append(" pixels, beyond ")
                        .append(std::to_string(limit));
            return false;
        }
        // Filled separately and moved into the result last, so an exception while reading leaves
        // no half-filled picture.
        std::vector<uint8_t> pixels;
        reader.readSurface(pixels, SurfaceFormat::A8B8G8R8);
        image.width = reader.getWidth();
        image.height = reader.getHeight();
        image.rgba = std::move(pixels);
        return true;
    } catch (const std::exception& e) {
        image = {};
        error = std::string("the image cannot be read: ").append(e.what());
        return false;
    }
}

bool fetchPromoImage(const std::string& url, PromoImagePixels& image, std::string& error, int timeoutMs) {
    image = {};
    net::HttpResponse response;
    try {
        net::HttpRequest request;
        request.setTimeout(timeoutMs);
        request.setMaxBodySize(maxPromoImageBytes);
        response = loadChannelUrl(url, request);
    } catch (const std::exception& e) {
        error = std::string("the image download failed: ").append(e.what());
        return false;
    }
    if (response.status != 200) {
        error = std::string("the image answer has status ").append(std::to_string(response.status));
        return false;
    }
    // Measured on the answer as well, however loadChannelUrl came by it.
    if (response.body.size() > maxPromoImageBytes) {
        error = "the image answer is too large";
        return false;
    }
    return decodePromoImage(std::vector<uint8_t>(response.body.begin(), response.body.end()), image, error);
}

} // namespace glimmotv
