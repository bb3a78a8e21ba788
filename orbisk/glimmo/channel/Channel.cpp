/*
 * Puts a small public face on ChannelCore and turns the core's reports into one completion call.
 * Requests go straight down to the core, while results come back as listener calls and leave
 * through the completion stored by openChannelView. The state text takes the same listener route,
 * read from and written to local storage when the core asks. Application resume and suspend events
 * reach the core as activate calls for as long as the Impl lives.
 */
#include "glimmo/channel/Channel.h"

#include "glimmo/channel/ChannelCore.h"
#include "glimmo/channel/ChannelListener.h"
#include "lang/event/EventProcessor.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Lifecycle.h"
#include "veltra/core/LocalStorage.h"

#include <vector>

namespace nbx {

namespace {

// The channel's state, kept whole as one text.
const char* const CHANNEL_DATA = "channel.data";

} // namespace

class Channel::Impl : public glimmotv::ChannelListener {
public:
    // The core is given this as its listener, and the event handlers below capture it too.
    Impl(std::shared_ptr<IdentitySessionBase> session, const std::string& clientId,
         audio::AudioOutput* audioOutput)
        : core(new glimmotv::ChannelCore(this, std::move(session), clientId, audioOutput)) {
        auto* events = lang::event::EventProcessor::getDefault();
        links.push_back(events->doListen(
            EVENT_APPLICATION_RESUMED,
            [this] {
                if (core) core->activate(true);
            },
            true));
        links.push_back(events->doListen(
            EVENT_APPLICATION_SUSPENDED,
            [this] {
                if (core) core->activate(false);
            },
            true));
    }
    ~Impl() override {
        // Detached first, so that no application event can call into an Impl that is being taken
        // down.
        for (auto& link : links)
            if (link) link->detach();
        links.clear();
        // With the completion gone, a report made during the core's teardown stops at the check in
        // report. The core's last save still arrives at saveChannelData, because the Impl's own
        // destructor body is still running.
        completion = nullptr;
        // The core saves the state once more as it goes.
        core = nullptr;
    }
    // A copy would leave the core and the event handlers pointing at the first object.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Through a copy: the completion may open the channel again and replace itself.
    void report(LoadResult result) {
        if (!completion) return;
        const Completion call = completion;
        call(result);
    }

    void onChannelLoadFailed() override { report(Failed); }
    void onChannelShown() override { report(Shown); }
    void onShowCredits() override {}
    void onChannelClosed() override { report(Closed); }
    void onChannelLoadCancelled() override { report(Cancelled); }
    void onChannelRedirected() override { report(Redirected); }

    // A storage exception becomes an empty text, the same text the core starts from when it has no
    // listener.
    std::string loadChannelData() override {
        try {
            LocalStorage storage(CHANNEL_DATA);
            return storage.getData();
        } catch (const Exception&) {
            return {};
        }
    }
    // A failed save leaves the previous file; the next one tries again.
    void saveChannelData(const std::string& data) override {
        try {
            LocalStorage storage(CHANNEL_DATA);
            storage.setData(data);
            storage.save();
        } catch (const Exception&) {
        }
    }

    lang::Ptr<glimmotv::ChannelCore> core;
    Completion completion;
    std::vector<lang::Ptr<lang::event::Link>> links;
};

Channel::Channel(std::shared_ptr<IdentitySessionBase> session, const std::string& clientId,
                 audio::AudioOutput* audioOutput)
    : m_impl(std::make_unique<Impl>(std::move(session), clientId, audioOutput)) {}

// Defined here because destroying m_impl needs the complete Impl type.
Channel::~Channel() = default;

void Channel::openChannelView(const ViewParams& params, const Completion& completion) {
    // Stored before the core is called, so a result reported during that call already finds it. A
    // second opening replaces the completion of the first.
    m_impl->completion = completion;
    m_impl->core->openChannelView(params.locale, params.notificationInfo, params.entryPoint, params.viewFlag,
                                  params.groupId, params.channelId, params.videoId, params.width,
                                  params.height);
}

bool Channel::cancelChannelViewLoading() {
    return m_impl->core->cancelChannelViewLoading();
}

bool Channel::isChannelViewOpened() {
    return m_impl->core->isChannelViewOpened();
}

void Channel::registerAdLinkHandler(Ads* ads) {
    m_impl->core->registerAdLinkHandler(ads);
}

// Takes no completion: results go to the one from the last openChannelView, or nowhere if there
// was none. The unnamed text is not passed on.
void Channel::openDeepLink(const std::string& url, int width, int height, const std::string& locale,
                           const std::string& notificationInfo, const std::string& entryPoint, bool viewFlag,
                           const std::string&, const std::string& backButton) {
    m_impl->core->openDeepLink(url, width, height, locale, notificationInfo, entryPoint, viewFlag,
                               backButton);
}

} // namespace nbx
