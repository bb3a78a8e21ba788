/*
 * Downloads ad content through a cache folder of its placement and hands the bytes with their MIME
 * type to a callback, which does the drawing. load asks the cache for the address, the cache's
 * finished event reaches onDownloadFinished, and that passes the answer still wanted to deliver,
 * which checks the bytes and calls back. m_requests counts the answers still due for each address,
 * so that repeated loads are told apart.
 */
#include "veltra/ads/RendererView.h"

#include "io/FileFormat.h"
#include "io/MemoryAliasInputStream.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "util/Sha1.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/ads/ReplyValues.h"
#include "veltra/core/ContentCache.h"
#include "veltra/core/FileExtension.h"

#include <algorithm>
#include <cctype>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/RendererView";

std::string lowerCase(std::string text) {
    // The unsigned char matters: std::tolower is undefined for a negative char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Images are handed over only when their bytes are what the type says.
bool contentMatches(const std::string& mimeType, const std::vector<uint8_t>& bytes) {
    io::FileFormat expected;
    if (mimeType == "image/png")
        expected = io::FILEFORMAT_PNG;
    else if (mimeType == "image/jpg")
        expected = io::FILEFORMAT_JPG;
    else
        return true;
    // A name without an extension, so only the signature counts.
    io::MemoryAliasInputStream stream(bytes.data(), bytes.size(), "content");
    return io::detectFileFormat(stream) == expected;
}

} // namespace

RendererView::RendererView(ViewListener* listener, Ads::ContentCallback renderCallback, const std::string& placement)
    : View(listener), m_renderCallback(std::move(renderCallback)), m_placement(placement),
      m_cache(new ContentCache(cacheFolderOf(placement), CACHE_BUDGET)) {
    m_reuseTest = &RendererView::isSupported;
    const std::string userAgent = AdRequester::getUserAgentHeader();
    if (!userAgent.empty()) m_cache->setHeaders({userAgent});
    m_downloadLink = lang::event::EventProcessor::getDefault()->doListen(
        m_cache->downloadFinished, [this](const std::string& url, bool success) { onDownloadFinished(url, success); },
        true);
}

RendererView::~RendererView() {
    // The callback captures this, so it must be gone before the members are.
    m_downloadLink = nullptr;
}

bool RendererView::isSupported(const Params& params) {
    const std::string contentType = replyValue(params, "contentType");
    return replyValue(params, "type") == "ad" && replyValue(params, "adType") == "banner" &&
           (contentType == "image" || contentType == "rich-media");
}

// Goes by the extension alone, in either case: photo.JPG gives image/jpg. The two image names must
// stay the ones contentMatches compares with, since other types pass there unchecked.
std::string RendererView::mimeTypeOf(const std::string& path) {
    const std::string extension = lowerCase(getFileExtension(path));
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpg";
    if (extension == "json") return "application/json";
    return "application/octet-stream";
}

std::string RendererView::cacheFolderOf(const std::string& placement) {
    // The result becomes a folder name. home_top-1 stays as it is, while a/b or an empty placement
    // is replaced by its hash, so no separator or dot gets into the path.
    const bool plain = !placement.empty() && std::all_of(placement.begin(), placement.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
    return plain ? placement : util::sha1(placement);
}

void RendererView::load(const Params& params) {
    const auto content = params.find("content");
    if (content == params.end()) return;
    m_contentUrl = content->second;
    m_loaded = false;
    m_loading = true;
    // Counted before the cache is asked, so the count is in place whenever the answer comes.
    ++m_requests[m_contentUrl];
    m_cache->cacheData(m_contentUrl);
}

void RendererView::onDownloadFinished(const std::string& url, bool success) {
    const auto request = m_requests.find(url);
    // An answer to a download this view has no request open for.
    if (request == m_requests.end()) return;
    // Loading A, then B, then A again leaves A at 2. The first answer for A lowers it to 1 and is
    // released, B is no longer the current address and is released, and the second answer for A
    // reaches 0 and is delivered.
    const bool latest = --request->second == 0;
    if (latest) m_requests.erase(request);
    // An address given up for another, or an earlier fetch of one asked for again: only the last
    // answer counts, the others just give their reference back.
    if (url != m_contentUrl || !latest) {
        m_cache->release(url);
        return;
    }
    m_loading = false;
    if (!success) {
        m_cache->release(url);
        m_loaded = false;
        if (m_listener) m_listener->onAdStateChanged(this, FAILED);
        return;
    }
    deliver(url);
}

void RendererView::deliver(const std::string& url) {
    // A file gone meanwhile gives no path and costs its reference.
    const std::string path = m_cache->getPath(url);
    // The path is asked for first because the MIME type comes from it; when it is empty there is
    // no data left to take.
    const std::vector<uint8_t> bytes = path.empty() ? std::vector<uint8_t>() : m_cache->takeData(url);
    const std::string mimeType = mimeTypeOf(path);
    m_loaded = false;
    if (bytes.empty()) {
        if (m_listener) m_listener->onAdStateChanged(this, FAILED);
        return;
    }
    if (!contentMatches(mimeType, bytes)) {
        KESTRA_LOG(TAG, lang::log::ERROR, "%s: the content of %s is not %s", m_placement.c_str(), url.c_str(),
                   mimeType.c_str());
        if (m_listener) m_listener->onAdStateChanged(this, FAILED);
        return;
    }
    // Loaded means that the callback accepted the bytes; without a callback the view stays
    // unloaded.
    m_loaded = m_renderCallback && m_renderCallback(m_placement, mimeType, bytes);
    if (m_loaded && m_listener) m_listener->onAdStateChanged(this, READY);
}

} // namespace nbx::ads
