#pragma once

#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "veltra/ads/Ads.h"
#include "veltra/ads/View.h"

#include <map>
#include <string>

namespace nbx {
class ContentCache;
}

namespace nbx::ads {

// A banner the game draws itself: the ad's image or rich-media file is downloaded into a cache of
// the placement's own and handed, with its MIME type, to the placement's content callback. It is
// never presented, so it never reports SHOWN or HIDDEN. Main thread only.
class RendererView : public View {
public:
    // The cache's budget in bytes.
    static constexpr uint64_t CACHE_BUDGET = 5242880;

    RendererView(ViewListener* listener, Ads::ContentCallback renderCallback, const std::string& placement);
    ~RendererView() override;

    static bool isSupported(const Params& params);
    // By the file's extension, case aside.
    static std::string mimeTypeOf(const std::string& path);
    // The placement name when it is a plain name, else its SHA-1: a name never escapes the cache root.
    static std::string cacheFolderOf(const std::string& placement);

    void load(const Params& params) override;
    bool show() override { return false; }
    bool hide() override { return false; }
    bool isShowing() override { return false; }
    void reset() override { m_loaded = false; }
    bool isLoading() override { return m_loading; }

    bool isLoaded() const { return m_loaded; }
    // From now on downloads that finish reach no one; for a service shutting down.
    void forgetRenderCallback() { m_renderCallback = nullptr; }

private:
    void onDownloadFinished(const std::string& url, bool success);
    void deliver(const std::string& url);

    bool m_loaded = false;
    bool m_loading = false;
    Ads::ContentCallback m_renderCallback;
    std::string m_placement;
    std::string m_contentUrl;
    // Downloads asked for and not yet heard of, per address: each holds one reference in the cache.
    std::map<std::string, int> m_requests;
    lang::Ptr<ContentCache> m_cache;
    // After the cache, so that the subscription ends first.
    lang::Ptr<lang::event::Link> m_downloadLink;
};

} // namespace nbx::ads
