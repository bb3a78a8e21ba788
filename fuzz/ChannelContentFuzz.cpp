/*
 * Takes one ChannelModel from a saved state through reading, a content reply, more reading and two
 * writes to a serialized text. readGroup holds the rules on which exceptions a reader may let out,
 * and the entry point checks the recorded values. The order matters: the first reads see the saved
 * state alone, and the writes come last so that they land on whatever the input left behind.
 */
#include "FuzzSupport.h"
#include "glimmo/channel/ChannelDeepLinkHandler.h"
#include "glimmo/channel/ChannelModel.h"
#include "lang/Ptr.h"
#include "util/JSON.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Every reader of the model for one group; the JSON errors are the ones its callers must expect.
void readGroup(const glimmotv::ChannelModel& model, const std::string& group) {
    // The calls from here to hasWatchedVideos stand outside the try blocks, so they must answer
    // without throwing even when the saved state has the wrong types.
    model.getGroupContent(group);
    model.getLastGroupContentUpdatedTimestamp(group);
    model.hasNewVideosInfo(group);
    model.getNewVideosCount(group);
    model.getLastOpenedTimestamp(group);
    model.isVideoWatched(group, "v");
    model.hasWatchedVideos(group);
    // A named group must give its watched videos without a JSON error; for the empty group, which
    // asks for all of them, such an error is accepted.
    try {
        model.getWatchedVideos(group);
    } catch (const util::JSON::JSONException&) {
        fuzz::check(group.empty(), "only the list of every group reads entries it did not write");
    }
    try {
        for (const util::JSON& video : model.getVideos(group)) {
            // Caught per video, so one mistyped entry does not keep the later ones from being
            // parsed.
            try {
                // The same video is parsed with both values of the flag; if the first call throws,
                // the second is skipped.
                glimmotv::parseVideoInfo(group, video, true, 2048, 1536);
                glimmotv::parseVideoInfo(group, video, false, 2048, 1536);
            } catch (const util::JSON::BadType&) {
            }
        }
        // There is no inner try here: a BadType from one category ends the walk and skips the two
        // lookups after it.
        for (const util::JSON& category : model.getCategories(group))
            glimmotv::ChannelDeepLinkHandler::parseChannelInfo(category);
        // "v" and "c" are the ids used in the first seed, so these lookups can find something as
        // well as miss.
        model.findVideo(group, "v");
        model.findCategory(group, "c");
    } catch (const util::JSON::BadType&) {
    }
}

} // namespace

// A saved state, a NUL byte, and a content reply: the model reads both, every reader answers, and its
// text reads back to the same state.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split(data, size, '\0', 2);
    const std::string saved(pieces[0]);
    // Input without a zero byte gives an empty reply, which is still set as the group's content
    // below.
    const std::string reply(pieces.size() > 1 ? pieces[1] : std::string_view());
    lang::Ptr<glimmotv::ChannelModel> model(new glimmotv::ChannelModel(saved));
    readGroup(*model, "g");
    readGroup(*model, "");
    model->setGroupContent("g", reply, "1");
    readGroup(*model, "g");
    bool first = false;
    model->setVideoWatched("g", "v", first);
    model->setNewVideosCount("g", 3, true);
    // The saved state may hold a plain number where the group's object belongs, as the "damaged"
    // seed does with "g":5. The two writes must replace it so that the readers then see them.
    fuzz::check(model->isVideoWatched("g", "v"), "a watched video is recorded over any saved state");
    fuzz::check(model->getNewVideosCount("g") == 3, "the new-videos count is recorded over any saved state");
    // The text is taken after the writes, so it is compared with its own second generation and not
    // with the saved input.
    const std::string text = model->serialize();
    const glimmotv::ChannelModel restored(text);
    fuzz::check(restored.serialize() == text, "the saved text reads back to the same state", text,
                restored.serialize());
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::literals;
    // The sv suffix keeps the length, so the zero byte between state and reply does not cut the
    // seed short. The cue point starts at 50000 and lasts 9000, ending at 59000 within the video's
    // 60000. The number 1 in the category's content is a mistyped entry beside a good one.
    seeds.add("state", R"({"g":{"newVideos":{"num":2,"lastOpenedTimestamp":"5"},"watchedVideos":{"v":{"ts":"1"}}},)"
                       R"("allWatchedVideos":{"v":{"ts":"1","groupId":"g"}},"lastWatchedVideo":{"ts":"1"}})"
                       "\0"
                       R"({"content":[{"id":"v","contentUrl":"u","length":60000,"categories":["a"],"cuePoints":[)"
                       R"({"name":"p","type":"promotion","milliseconds":50000,"metadata":{"name":"mainView",)"
                       R"("durationMillis":9000,"scaleFactor":{"normal":{"width":0.4,"height":0}},)"
                       R"("images":[{"id":"high-res","url":"h"}],"actions":[{"id":"redirect","url":"r"}]}}]}],)"
                       R"("categories":[{"id":"c","content":["v",1]}]})"sv);
    // Valid JSON with wrong types throughout: numbers and an array where objects or lists belong.
    seeds.add("damaged", R"({"g":5,"allWatchedVideos":{"v":1},"lastWatchedVideo":[]})"
                         "\0"
                         R"({"content":5})"sv);
    for (const char* word : {"\"content\"", "\"categories\"", "\"cuePoints\"", "\"metadata\"", "\"milliseconds\"",
                             "\"promotion\"", "\"scaleFactor\"", "\"images\"", "\"actions\"", "\"durationMillis\"",
                             "\"watchedVideos\"", "\"allWatchedVideos\"", "\"lastWatchedVideo\"", "\"newVideos\"",
                             "\"contentVideos\"", "\"groupId\"", "\"ts\""})
        seeds.word(word);
}
