/*
 * Loads and plays interstitial video ads, given as a video address or as a VAST document. load
 * takes an address straight to loadVideo; a VAST text goes to a dispatcher job that follows its
 * wrappers and queues the outcome as resultEvent, from which vastResult goes on to loadVideo.
 * READY needs both the video and the end card, and the later of the two triggers it. show then
 * plays the cached file or the address, and onVideoEnded closes the showing. A cached video holds
 * a cache reference that reset or the destructor gives back.
 */
#include "veltra/ads/VideoView.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "net/HttpRequest.h"
#include "net/HttpStatusCode.h"
#include "util/JSON.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/ads/ReplyValues.h"
#include "veltra/ads/RichMediaView.h"
#include "veltra/core/ContentCache.h"
#include "veltra/core/Exception.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/VideoView";
// For the whole wrapper chain, not for each request.
constexpr double CHAIN_SECONDS = 30;
// A VAST document is a few kilobytes; a wrapper answer larger than this is no VAST document.
constexpr size_t MAX_WRAPPER_BYTES = 4 * 1024 * 1024;

// Atomic because it is set by the application and read in the dispatcher job.
std::atomic<int>& maxWrapperFetches() {
    static std::atomic<int> fetches{10};
    return fetches;
}

const std::map<std::string, std::string>& mimeExtensions() {
    static const std::map<std::string, std::string> table{
        {"video/mp4", "mp4"}, {"video/m4v", "m4v"}, {"video/quicktime", "mov"}, {"video/3gpp", "3gp"}};
    return table;
}

// The negated comparison also catches NaN, which gives 0 like a value at or below the int range.
// 49.5 gives 50.
int rounded(float percent) {
    const double value = std::floor(double(percent) + 0.5);
    if (!(value > std::numeric_limits<int>::min())) return 0;
    return value >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(value);
}

std::string first(const VideoView::VastTable& table, const std::string& key) {
    const auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

bool isWebAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

class CappedBody {
public:
    size_t take(const void* data, size_t size) {
        // Written as a subtraction so that it cannot overflow: the body never exceeds the limit. A
        // block is taken whole or not at all.
        if (size > MAX_WRAPPER_BYTES - body.size()) return 0;
        body.append(static_cast<const char*>(data), size);
        return size;
    }
    std::string body;
};

// One wrapper's document, fetched within the chain's time.
std::string fetchWrapper(const std::string& uri, const std::string& userAgentLine, double secondsLeft) {
    net::HttpRequest request;
    if (!userAgentLine.empty()) request.addHeader(userAgentLine);
    // In milliseconds, so 12.5 seconds left give 12500. The floor of 1 keeps a rest below a
    // millisecond from becoming 0 in the cast.
    request.setTimeout(static_cast<int32_t>(std::max(1.0, secondsLeft * 1000)));
    CappedBody body;
    request.setReceiveCallback(net::HttpRequest::DataCallback(&body, &CappedBody::take));
    const net::HttpResponse response = request.get(uri);
    if (response.status < 200 || response.status > 299)
        throw Exception(net::toString(static_cast<net::HttpStatusCode>(response.status)), response.status);
    return std::move(body.body);
}

} // namespace

// Each view has a result event with an id of its own, so the outcome of one view's job does not
// reach another.
VideoView::VideoView(ViewListener* listener, ContentCache* cache)
    : View(listener), resultEvent(lang::event::newEventId(), nullptr), m_contentCache(cache),
      m_dispatcher(new TaskDispatcher(true, false)) {
    auto& processor = *lang::event::EventProcessor::getDefault();
    if (m_contentCache)
        m_cacheLink = processor.doListen(
            m_contentCache->downloadFinished,
            [this](const std::string& url, bool success) { downloadFinished(url, success); }, true);
    m_resultLink = processor.doListen(
        resultEvent,
        [this](const Params& params, const VastTable& vast, const std::string& mediaUrl,
               const std::string& clickThrough) { vastResult(params, vast, mediaUrl, clickThrough); },
        true);
    m_reuseTest = &VideoView::isSupported;
}

VideoView::~VideoView() {
    // The job ends first; its result, still queued, then finds no subscription.
    m_dispatcher = nullptr;
    m_resultLink = nullptr;
    m_cacheLink = nullptr;
    if (m_player) m_player->setListener(nullptr);
    // A failed download has cleared both flags, so it releases nothing here.
    if (m_contentCache && m_cacheable && !m_videoUrl.empty() && (m_videoReady || m_loading))
        m_contentCache->release(m_videoUrl);
}

bool VideoView::isSupported(const Params& params) {
    const std::string contentType = replyValue(params, "contentType");
    return replyValue(params, "type") == "ad" && replyValue(params, "adType") == "interstitial" &&
           (contentType == "video" || contentType == "vast");
}

void VideoView::setMaxWrapperFetches(int fetches) {
    // At 0 an ad that is a wrapper fails, as resolveVast refuses the first fetch; a document with
    // the video in it still plays.
    maxWrapperFetches() = fetches > 0 ? fetches : 0;
}

void VideoView::report(int state) {
    if (m_listener) m_listener->onAdStateChanged(this, state);
}

void VideoView::ready() {
    report(READY);
    m_loading = false;
}

void VideoView::trackEvent(const std::string& event) {
    // A copy: a report may load the view again.
    const VastTable links = m_trackingLinks;
    const auto range = links.equal_range(event);
    for (auto it = range.first; it != range.second; ++it)
        if (m_listener) m_listener->onTrackingUrl(this, it->second);
}

void VideoView::load(const Params& params) {
    if (!m_player) {
        m_player = new VideoPlayer;
        m_player->setListener(this);
    }
    if (!VideoPlayer::isAvailable() || !params.count("content")) return;
    m_vast = replyValue(params, "contentType") == "vast";
    m_linkEmbeddable = replyValue(params, "linkEmbeddable") == "true";
    m_shownCount = 0;
    m_maxShows = params.count("adDisplayTimes") ? replyNumber(params, "adDisplayTimes") : 0;
    const std::string content = replyValue(params, "content");
    if (m_vast) {
        processVast(params, content);
        // The video's address is not known yet; vastResult carries on when the job is done.
        return;
    }
    m_videoUrl = content;
    m_link = replyValue(params, "link");
    // A missing key counts as true. For a VAST ad the document's delivery decides instead.
    m_cacheable = !params.count("cacheable") || replyValue(params, "cacheable") == "true";
    if (params.count("trackingLinks")) {
        try {
            readTrackingLinks(replyValue(params, "trackingLinks"), m_trackingLinks);
        } catch (const std::exception& e) {
            // Unreadable links do not stop the ad from loading.
            KESTRA_LOG(TAG, lang::log::ERROR, "Error parsing tracking links: %s", e.what());
        }
    }
    loadVideo(params, "");
}

// Expects an object of arrays of strings; a key with two addresses gives two entries. Entries are
// added while reading, so those ahead of a value of the wrong type stay when it throws.
void VideoView::readTrackingLinks(const std::string& json, VastTable& into) {
    const util::JSON links = util::JSON::parse(json);
    links.expectType(util::JSON::Object);
    for (const auto& member : links.getObject()) {
        member.value.expectType(util::JSON::Array);
        for (const util::JSON& url : member.value.getArray()) {
            url.expectType(util::JSON::String);
            into.emplace(member.key, url.getString());
        }
    }
}

void VideoView::processVast(const Params& params, const std::string& vastText) {
    // The job gets copies and not this, so it touches no member of the view while the main code
    // goes on using it.
    const auto event = resultEvent;
    const std::string userAgent = AdRequester::getUserAgentHeader();
    m_dispatcher->dispatch([event, params, vastText, userAgent] {
        VastTable vast;
        std::string mediaUrl, clickThrough;
        try {
            vast = resolveVast(vastText, userAgent);
            if (!vast.count("MediaFile")) throw Exception("No MediaFile provided");
            mediaUrl = first(vast, "MediaFile");
            clickThrough = first(vast, "ClickThrough");
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Failed to get video URI: %s", e.what());
            // A failure travels as an empty result, which vastResult reports as FAILED.
            vast.clear();
            mediaUrl.clear();
            clickThrough.clear();
        }
        lang::event::EventProcessor::getDefault()->enqueue(0, 0.0f, event, params, vast, mediaUrl, clickThrough);
    });
}

// Follows the VASTAdTagURI of each wrapper until a document without one, and returns the entries
// of all of them in one table. A wrapper whose address leads to a second wrapper and then to the
// video's own document costs two fetches, and an event named in all three has its links in that
// order. Throws when the chain is too long, too slow, loops or cannot be fetched.
VideoView::VastTable VideoView::resolveVast(const std::string& vastText, const std::string& userAgentLine) {
    VastTable vast = VideoPlayer::parseVast(vastText);
    if (!vast.count("VASTAdTagURI")) return vast;
    const auto start = std::chrono::steady_clock::now();
    const int maxFetches = maxWrapperFetches();
    std::string uri = first(vast, "VASTAdTagURI");
    for (int fetches = 0;; ++fetches) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checked before each fetch: with a limit of 10 the eleventh is refused. The time left
        // also becomes the fetch's timeout, so one slow server cannot use more than the rest.
        if (fetches >= maxFetches || elapsed >= CHAIN_SECONDS) throw Exception("Too many wrappers");
        // The address comes out of a fetched document, so other schemes are refused before any
        // request is made.
        if (!isWebAddress(uri)) throw Exception("The wrapper's address is not an http(s) address");
        const VastTable doc = VideoPlayer::parseVast(fetchWrapper(uri, userAgentLine, CHAIN_SECONDS - elapsed));
        const bool wrapper = doc.count("VASTAdTagURI") > 0;
        if (wrapper) {
            uri = first(doc, "VASTAdTagURI");
            // The table keeps each address followed so far, so it doubles as the list of places
            // visited. If A leads to B and B back to A, the second document names an address
            // already there. The test must come before the merge below, which would make the new
            // address match itself.
            const auto known = vast.equal_range("VASTAdTagURI");
            for (auto it = known.first; it != known.second; ++it)
                if (it->second == uri) throw Exception("Duplicate URIs found - possible loop detected");
        }
        // Each entry after those of its key already read, in the document's order.
        for (const auto& entry : doc)
            vast.insert(entry);
        if (!wrapper) return vast;
    }
}

void VideoView::vastResult(const Params& params, const VastTable& vast, const std::string& mediaUrl,
                           const std::string& clickThrough) {
    // The whole table is kept, since trackEvent looks links up by event name and the other keys
    // stay out of its way.
    m_trackingLinks = vast;
    m_videoUrl = mediaUrl;
    m_link = clickThrough;
    // Only a progressive file is cached; another delivery is played from its address. Without the
    // key the earlier setting stays.
    if (vast.count("delivery")) m_cacheable = first(vast, "delivery") == "progressive";
    // A type outside the table, such as video/webm, leaves the extension empty and fails the ad
    // below.
    const auto type = mimeExtensions().find(first(vast, "type"));
    const std::string extension = type == mimeExtensions().end() ? std::string() : type->second;
    if (!m_videoUrl.empty() && !extension.empty()) {
        loadVideo(params, extension);
        return;
    }
    trackEvent("Error");
    report(FAILED);
}

// Starts from the reply's own properties and overwrites the keys set here. Text that is not a JSON
// object is logged and dropped, leaving those keys alone in the result.
std::string VideoView::mergeUiProperties(const std::string& uiProperties, bool linkDisabled, bool rewardable,
                                         int completePercentage) {
    util::JSON properties(util::JSON::Object);
    if (!uiProperties.empty()) {
        try {
            util::JSON parsed = util::JSON::parse(uiProperties);
            parsed.expectType(util::JSON::Object);
            properties = std::move(parsed);
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Error parsing uiProperties: %s", e.what());
        }
    }
    properties["linkDisabled"] = linkDisabled;
    properties["rewardable"] = rewardable;
    // Without a percentage of its own the player keeps its threshold: -1 would count every end complete.
    if (completePercentage >= 0) properties["videoCompletePercentage"] = completePercentage;
    return properties.toString();
}

void VideoView::loadVideo(const Params& params, const std::string& extension) {
    std::string ui = replyValue(params, "uiProperties");
    const bool rewardable = replyValue(params, "rewardable") == "true";
    const int percent = params.count("videoCompletePercentage") ? replyNumber(params, "videoCompletePercentage") : -1;
    // With a link, no reward and no percentage there is nothing to add, and the text reaches the
    // player as it came.
    if (rewardable || percent >= 0 || m_link.empty()) ui = mergeUiProperties(ui, m_link.empty(), rewardable, percent);
    m_player->setMode(2, ui);
    m_landingPage = replyValue(params, "landingPage");
    // Without a landing page there is no end card to wait for. Set before loadEndCard, whose
    // answer through onEndCardReady replaces it.
    m_endCardReady = m_landingPage.empty();
    // Kept for show, which may have to fetch the video again.
    m_extension = extension;
    if (!m_landingPage.empty()) {
        const std::string standard = replyValue(params, "richMediaStandard");
        if (standard == "mraid") m_landingPage = RichMediaView::buildPage(m_landingPage, false);
        m_player->loadEndCard(m_landingPage, standard);
    }
    // Must be true before the cache is asked, as downloadFinished ignores answers that come while
    // nothing is loading.
    m_loading = true;
    if (m_cacheable) {
        if (m_contentCache) m_contentCache->cacheContent(m_videoUrl, extension);
        return;
    }
    // Played from its address, so there is no download to wait for.
    m_videoReady = true;
    if (m_endCardReady && m_loading) ready();
}

void VideoView::downloadFinished(const std::string& url, bool success) {
    // The cache is handed in from outside and may announce downloads of others.
    if (!m_loading || url != m_videoUrl) return;
    m_videoReady = success;
    if (success) {
        // Otherwise onEndCardReady reports READY when the card arrives.
        if (m_endCardReady) ready();
        return;
    }
    report(FAILED);
    m_loading = false;
    trackEvent("Error");
}

bool VideoView::show() {
    if (!m_player || !(m_videoReady && m_endCardReady && !m_showing)) return false;
    // A limit of 0 means none. With 1, a second call finds a count of 1 and returns false.
    if (m_maxShows != 0 && m_shownCount >= m_maxShows) return false;
    std::string source = m_videoUrl;
    if (m_cacheable) source = m_contentCache ? m_contentCache->getPath(m_videoUrl) : std::string();
    // The cached file is gone. It is downloaded again and this call fails; READY is reported anew
    // when the file is back.
    if (source.empty()) {
        m_videoReady = false;
        m_loading = true;
        if (m_contentCache) m_contentCache->cacheContent(m_videoUrl, m_extension);
        return false;
    }
    if (!m_player->load(source)) {
        // A source the player refuses would never end.
        m_videoReady = false;
        report(FAILED);
        trackEvent("Error");
        return false;
    }
    // Set before the player and the listener are called, so a nested show returns false.
    m_showing = true;
    m_player->present();
    report(SHOWN);
    // Counted only here, so a missing file or a refused source uses up no showing.
    ++m_shownCount;
    return true;
}

bool VideoView::hide() {
    // A playing video can be hidden only from within the listener's onUrlOpenRequest for its link,
    // the one time m_openingLink is set.
    if (!m_player || !m_showing || !m_openingLink) return false;
    // Cleared before the dismissal, so an end reported because of it does not send HIDDEN twice.
    m_showing = false;
    m_player->dismiss();
    report(HIDDEN);
    return true;
}

void VideoView::reset() {
    // The flags cleared below also keep the destructor from giving the same reference back again.
    if (m_videoReady && m_cacheable && !m_videoUrl.empty() && m_contentCache) m_contentCache->release(m_videoUrl);
    m_videoReady = false;
    m_endCardReady = false;
    m_loading = false;
    m_trackingLinks.clear();
}

void VideoView::onVideoEnded(VideoPlayer&, bool, float percent) {
    if (m_listener) m_listener->onVideoEnded(this, rounded(percent), "");
    if (m_showing) {
        m_showing = false;
        report(HIDDEN);
    }
    // With a limit of 2, the end of the second showing empties the view.
    if (m_shownCount == m_maxShows) reset();
}

void VideoView::onVideoTrackEvent(VideoPlayer&, const std::string& event) {
    trackEvent(event);
}

void VideoView::onCustomControlClicked(VideoPlayer&, const std::string& control, float percent) {
    if (control != "link") return;
    trackEvent("ClickTracking");
    if (m_listener) m_listener->onVideoClicked(this, rounded(percent), "");
    // Opens the window in which hide works, for the length of the listener's call.
    m_openingLink = true;
    if (m_listener) m_listener->onUrlOpenRequest(this, m_link, m_linkEmbeddable);
    m_openingLink = false;
}

// While loading, a card that fails fails the ad, even if the video is there. Later answers just
// set the flag that show reads.
void VideoView::onEndCardReady(VideoPlayer&, bool ready) {
    m_endCardReady = ready;
    if (!m_loading) return;
    if (!ready) {
        report(FAILED);
        m_loading = false;
        return;
    }
    // Written with this because the parameter hides the method of the same name.
    if (m_videoReady) this->ready();
}

void VideoView::onEndCardClick(VideoPlayer&, const std::string& url) {
    if (m_listener) m_listener->onUrlOpenRequest(this, url, m_linkEmbeddable);
}

void VideoView::onEndCardTrackEvent(VideoPlayer&, const std::string& event, const std::string& eventId) {
    // Events other than impression and click are dropped.
    if (!m_listener) return;
    if (event == "impression")
        m_listener->onAdImpression(this, eventId);
    else if (event == "click")
        m_listener->onAdClicked(this, eventId);
}

} // namespace nbx::ads
