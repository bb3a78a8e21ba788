/*
 * Gives one link to the path, video, channel and ad link readers, and checks their answers for
 * stray slashes and against each other. The handler is made anew for each input over a model
 * shared by all inputs. Its app-link reader is a lambda that answers from the input instead of
 * asking a real service, using locals of the entry point by reference, so the handler must not be
 * used after they are gone.
 */
#include "FuzzSupport.h"
#include "glimmo/channel/ChannelDeepLinkHandler.h"
#include "glimmo/channel/ChannelModel.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool noSlash(const std::string& text) {
    return text.find('/') == std::string::npos;
}

} // namespace

// The first byte: whether a social service takes the link and the app-link type; then the link, a NUL
// byte and the app-link target. Every id a reader gives is one path segment.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool taken = data[0] & 1;
    // A first byte of 3 means taken, with type (3 >> 1) % 3 = 1; 7 wraps round to type 0.
    const int type = (data[0] >> 1) % 3;
    const auto pieces = fuzz::split(data + 1, size - 1, '\0', 2);
    const std::string link(pieces[0]);
    const std::string target(pieces.size() > 1 ? pieces[1] : std::string_view());

    // Made once and holding video "v" and category "c" in group "g", so links with the seeds' ids
    // can match real content.
    static lang::Ptr<glimmotv::ChannelModel> model = [] {
        lang::Ptr<glimmotv::ChannelModel> made(new glimmotv::ChannelModel(""));
        made->setGroupContent("g", R"({"content":[{"id":"v","contentUrl":"u"}],"categories":[{"id":"c"}]})", "1");
        return made;
    }();
    lang::Ptr<glimmotv::ChannelDeepLinkHandler> handler(new glimmotv::ChannelDeepLinkHandler(model.get()));
    // The record is filled in even when the answer is false. A handler that used it anyway would
    // give the target's video, which the plain link check below can catch.
    handler->setAppLinkReader([&](const std::string&, nbx::Social::AppLinkData& record) {
        record.type = type;
        record.value = target;
        return taken;
    });

    const auto [videoId, groupId] = glimmotv::ChannelDeepLinkHandler::parseVideoPath(link);
    fuzz::check(noSlash(videoId) && noSlash(groupId), "path ids are single segments");
    const glimmotv::VideoInfo video = handler->parseVideoLink(link, true, false, 2048, 1536);
    fuzz::check(noSlash(video.id) && noSlash(video.groupId), "link ids are single segments");
    fuzz::check(video.id.empty() == video.groupId.empty(), "a video link names both ids or none");
    // Compared only when the link is not taken, since a taken link may get its ids from the
    // target.
    if (!taken && !video.id.empty()) fuzz::check(video.id == videoId, "a plain link names its path's video");

    const glimmotv::ChannelInfo channel = handler->parseChannelLink(link);
    fuzz::check(noSlash(channel.id) && noSlash(channel.groupId), "channel ids are single segments");
    fuzz::check(channel.id.empty() == channel.groupId.empty(), "a channel link names both ids or none");

    const auto adLink = glimmotv::ChannelDeepLinkHandler::parseAdLink(link);
    // rfind from position 0 is a prefix test, and the equality binds both ways: a bare
    // "OpenGlimmo" must give an ad link, "xOpenGlimmo" must not.
    fuzz::check(adLink.has_value() == (link.rfind("OpenGlimmo", 0) == 0), "only OpenGlimmo links are ad links");
    if (adLink)
        fuzz::check(noSlash(adLink->groupId) && noSlash(adLink->channelId) && noSlash(adLink->videoId),
                    "ad link ids are single segments");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::literals;
    // The leading zero byte is the selector, not taken and type 0; the sv suffix keeps it from
    // ending the string.
    seeds.add("video", "\0veltra://glimmotv/video/v/group/g"sv);
    seeds.add("channels", "\0glimmotv/channels/c/v"sv);
    // Escaped slashes in both letter cases; decoded, the part after the colon is
    // "//glimmotv/group/g/channel/c".
    seeds.add("channel", "\0glimmo:%2F%2Fglimmotv%2Fgroup%2Fg%2fchannel%2Fc"sv);
    seeds.add("applink", "\3fb://x\0a%2Fb/v/x/g"sv);
    seeds.add("adlink", "\0OpenGlimmo/g/c/v/more"sv);
    for (const char* word : {"glimmotv/video/", "glimmotv/channels/", "group/", "//glimmotv/group/", "/channel/",
                             "%2F", "%2f", "OpenGlimmo/"})
        seeds.word(word);
}
