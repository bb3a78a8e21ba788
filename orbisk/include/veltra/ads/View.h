#pragma once

#include "lang/Object.h"

#include <functional>
#include <map>
#include <string>

namespace nbx::ads {

// The states every ad view reports: the ad service's placement states.
enum AdState : int { HIDDEN = 0, SHOWN = 1, EXPANDED = 2, READY = 3, FAILED = 4 };

class View;

// What an ad view tells the ad service. Not owned by the view.
class ViewListener {
public:
    virtual void onAdStateChanged(View* view, int state) = 0;
    virtual void onAdSizeChanged(View* view, int width, int height) = 0;
    virtual void onAdClicked(View* view, const std::string& linkId) = 0;
    virtual void onVideoClicked(View* view, int percentComplete, const std::string& linkId) = 0;
    virtual void onAdImpression(View* view, const std::string& adId) = 0;
    virtual void onVideoEnded(View* view, int percentComplete, const std::string& adId) = 0;
    virtual void onTrackingUrl(View* view, const std::string& url) = 0;
    virtual void onUrlOpenRequest(View* view, const std::string& url, bool embeddable) = 0;

protected:
    ~ViewListener() = default;
};

// One placement's current ad on screen. Main thread only.
class View : public lang::Object {
public:
    using Params = std::map<std::string, std::string>;

    explicit View(ViewListener* listener) : m_listener(listener) {}

    virtual void load(const Params& params) = 0;
    virtual bool show() = 0;
    virtual bool hide() = 0;
    virtual bool isShowing() = 0;
    virtual void reset() = 0;
    virtual bool isLoading() = 0;

    // Whether this view can take a new reply in place of a new view; false when none is set.
    bool canReuse(const Params& params) const { return m_reuseTest && m_reuseTest(params); }
    ViewListener* getListener() const { return m_listener; }

protected:
    ViewListener* m_listener;
    std::function<bool(const Params&)> m_reuseTest;
};

} // namespace nbx::ads
