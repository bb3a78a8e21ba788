#pragma once

#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "lang/event/Link.h"
#include "veltra/ads/VideoPlayer.h"
#include "veltra/ads/View.h"
#include "veltra/core/TaskDispatcher.h"

#include <map>
#include <memory>
#include <string>

namespace nbx {
class ContentCache;
}

namespace nbx::ads {

// The ad view of full-screen video interstitials: a video address, or a VAST document whose wrapper
// chain is followed on a worker of its own. The video is downloaded into the ad service's content
// cache or streamed, an optional end card is prepared, and the player's events become the service's
// reports and the tracking calls the ad lists. Main thread only, but for the VAST job.
class VideoView : public View, public VideoPlayer::Listener {
public:
    using VastTable = std::multimap<std::string, std::string>;

    VideoView(ViewListener* listener, ContentCache* cache);
    // Waits for a running VAST job, whose result then reaches no one.
    ~VideoView() override;

    static bool isSupported(const Params& params);

    void load(const Params& params) override;
    bool show() override;
    bool hide() override;
    bool isShowing() override { return m_showing; }
    void reset() override;
    bool isLoading() override { return m_loading; }

    // VideoPlayer::Listener
    void onVideoEnded(VideoPlayer& player, bool failed, float percent) override;
    void onVideoTrackEvent(VideoPlayer& player, const std::string& event) override;
    void onCustomControlClicked(VideoPlayer& player, const std::string& control, float percent) override;
    void onEndCardReady(VideoPlayer& player, bool ready) override;
    void onEndCardClick(VideoPlayer& player, const std::string& url) override;
    void onEndCardTrackEvent(VideoPlayer& player, const std::string& event, const std::string& eventId) override;

    // Adds one entry per address of a "trackingLinks" object of event names to arrays of addresses,
    // in the order read; throws lang::Exception on a fault, keeping the entries added before it.
    static void readTrackingLinks(const std::string& json, VastTable& into);
    // The player's overlay properties: the reply's "uiProperties" object with the view's values set.
    // A text that is no JSON object is logged and taken as {}.
    static std::string mergeUiProperties(const std::string& uiProperties, bool linkDisabled, bool rewardable,
                                         int completePercentage);
    // The VAST document's table with its wrapper chain followed: each fetched document's entries
    // after those before it. Throws nbx::Exception naming what ended the chain.
    static VastTable resolveVast(const std::string& vastText, const std::string& userAgentLine);
    // At most this many wrapper fetches per chain (10 by default); the chain also ends after 30 s.
    static void setMaxWrapperFetches(int fetches);

    // What tests look at.
    VideoPlayer* player() const { return m_player.get(); }
    const VastTable& trackingLinks() const { return m_trackingLinks; }

private:
    void processVast(const Params& params, const std::string& vastText);
    void vastResult(const Params& params, const VastTable& vast, const std::string& mediaUrl,
                    const std::string& clickThrough);
    void loadVideo(const Params& params, const std::string& extension);
    void downloadFinished(const std::string& url, bool success);
    void trackEvent(const std::string& event);
    void report(int state);
    void ready();

    const lang::event::Event<void(const Params&, const VastTable&, const std::string&, const std::string&)>
        resultEvent;
    bool m_videoReady = false;
    bool m_endCardReady = false;
    bool m_showing = false;
    bool m_loading = false;
    bool m_linkEmbeddable = false;
    bool m_cacheable = true;
    bool m_vast = false;
    bool m_openingLink = false;
    int m_shownCount = 0;
    int m_maxShows = 0;
    VastTable m_trackingLinks;
    std::string m_videoUrl;
    std::string m_link;
    std::string m_landingPage;
    // The file extension the load asked the cache for, kept for a download again.
    std::string m_extension;
    lang::Ptr<VideoPlayer> m_player;
    lang::Ptr<ContentCache> m_contentCache;
    lang::Ptr<lang::event::Link> m_cacheLink;
    lang::Ptr<lang::event::Link> m_resultLink;
    // Last, so that it goes first: its job posts to resultEvent.
    std::unique_ptr<TaskDispatcher> m_dispatcher;
};

} // namespace nbx::ads
