/*
 * Checks the JSON form of animations: what the reader accepts, how it treats malformed input, and
 * that saved text reads back to the same text. Documents nest actions, clips, targets and usages,
 * and each usage holds one typed timeline with keyframes. Sprite values are names in the document
 * and are looked up through the process-wide Resource, so a sprite provider has to be installed
 * before a document is loaded. Errors surface in three ways, as an exception, as a false result
 * with a log message, or as a warning on a load that succeeds, and the tests pin down which one
 * applies where.
 */
#include "game/Sprite.h"
#include "game/SpriteProvider.h"
#include "game/legacy/animation/Animation.h"
#include "game/legacy/animation/Resource.h"
#include "game/legacy/animation/Timeline.h"
#include "kestra/game/GameTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace game::animation {
namespace {

using util::JSON;

class Sprites : public SpriteProvider {
public:
    // Gives out a bare pointer while the map keeps the sprite alive. An unknown name gives null,
    // which the tests use for the keyframe that names "gone".
    Sprite* getSprite(const std::string& name) override {
        auto it = sprites.find(name);
        return it == sprites.end() ? nullptr : it->second.get();
    }
    lang::Ptr<Sprite> add(const std::string& name) {
        // Adding a name again replaces the map's reference, so keyframes that hold the earlier
        // sprite only by pointer would no longer be covered by it.
        return sprites[name] = lang::Ptr<Sprite>(new Sprite(nullptr, name, 0, 0, 4, 4, 0, 0, 0));
    }
    std::map<std::string, lang::Ptr<Sprite>> sprites;
};

// One process-wide provider for these tests: the reader's provider is never uninstalled.
Sprites& sprites() {
    // The lambda runs on the first call only, and the object is never deleted. Resource keeps
    // pointing at it after a test ends, so an object with a shorter life would leave a dangling
    // pointer behind.
    static Sprites* provider = [] {
        auto* p = new Sprites;
        p->add("idle");
        p->add("jump");
        return p;
    }();
    // Installing it again on every call is harmless, as it is the same object each time.
    Resource::get().setSpriteProvider(provider);
    return *provider;
}

const TimelineBase* timelineOf(const Animation& animation, const std::string& action,
                               const std::string& target, const std::string& usage) {
    // Searches the clips in order and returns the first timeline with this usage. Null can mean a
    // missing action, target or usage, so callers assert the result before using it. The pointer
    // belongs to the animation and must not outlive it.
    const Control* control = animation.findAction(action);
    if (!control) return nullptr;
    for (const auto& clip : control->clips)
        if (auto* list = clip->findTimelines(target))
            for (const auto& t : *list)
                if (t->usage == usage) return t.get();
    return nullptr;
}

std::string saved(const Animation& animation) {
    // Text is compared instead of objects, so two animations count as equal when everything the
    // writer puts out is equal.
    JSON json;
    animation.save(json);
    return json.toString();
}

// Covers the array form of keyframes, [position, value, tangent], and the object form with named
// fields. It also holds the edge cases that the test looks at: a sprite name unknown to the
// provider, a fraction for an integer, a timeline without keyframes, a target without timelines,
// and an action without clips.
const char* const EVERY_TYPE = R"({"version": "0.8", "actions": {
  "walk": {"clips": {
    "body": {"targets": {
      "hero": {
        "translation": {"type": "CurveFloat2", "before": "REPEAT", "after": "REPEATMIRROR",
                        "keyframes": [[0, [1, 2], [0.5, 0]], [1.5, [3, 4], [0, 0.25]]]},
        "rotation": {"type": "LinearFloat", "keyframes": [[0, 0, 0], [2, 3.25, 0]]},
        "scale": {"type": "StaticFloat2", "keyframes": [[0, [1, 1]], [1, [2, 2]]]},
        "sprite": {"type": "DiscreteSprite", "keyframes": [[0, "idle"], [0.5, "jump"], [1, "gone"]]},
        "frame": {"type": "DiscreteInt", "keyframes": [{"position": 0, "value": 2.9}]},
        "label": {"type": "DiscreteString", "keyframes": [[0, "hi"]]},
        "alpha": {"type": "StaticFloat", "keyframes": [[0, 0.5]]},
        "layer": {"type": "StaticInt", "keyframes": [[0, -3]]},
        "name": {"type": "StaticString", "keyframes": [[0, "x"]]},
        "pose": {"type": "StaticSprite", "keyframes": [[0, "idle"]]},
        "bend": {"type": "LinearFloat2", "keyframes": [[0, [0, 0]], [1, [1, 1]]]},
        "wave": {"type": "CurveFloat", "keyframes": [{"position": 0, "value": 1, "tangent": 2}]},
        "empty": {"type": "CurveFloat", "keyframes": []}
      },
      "nobody": {}
    }},
    "none": {"targets": {}}
  }},
  "idle": {"clips": {}}
}})";

TEST(AnimationJSON, ReadsEveryTypeAndWritesWhatItReads) {
    // Has to come before the load, because names turn into sprite pointers while the keyframes are
    // read.
    sprites();
    Animation animation;
    ASSERT_TRUE(animation.load(JSON::parse(EVERY_TYPE)));
    ASSERT_EQ(animation.actions.size(), 2u);
    // The document lists "walk" first, but the parsed object gives its keys in sorted order, so
    // "idle" becomes action 0. Code that depends on the order of actions cannot rely on the order
    // in the file.
    EXPECT_EQ(animation.actions[0]->name, "idle"); // key order
    EXPECT_TRUE(animation.actions[0]->clips.empty());

    auto* move = dynamic_cast<const TimelineCurve<math::float2>*>(
        timelineOf(animation, "walk", "hero", "translation"));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->getBefore(), TimelineBase::REPEAT);
    EXPECT_EQ(move->getAfter(), TimelineBase::REPEATMIRROR);
    EXPECT_EQ(move->keyframes[1].tangent, math::float2(0, 0.25f));
    auto* turn = dynamic_cast<const TimelineCurve<float>*>(timelineOf(animation, "walk", "hero", "rotation"));
    ASSERT_TRUE(turn);
    // "LinearFloat" exists only in the document. In memory it is a CurveFloat whose interpolation
    // is linear, and isLinear tells the writer's two names apart.
    EXPECT_TRUE(turn->isLinear());
    EXPECT_STREQ(turn->getType(), "CurveFloat");
    auto* look =
        dynamic_cast<const TimelineDiscrete<Sprite*>*>(timelineOf(animation, "walk", "hero", "sprite"));
    ASSERT_TRUE(look);
    EXPECT_EQ(look->keyframes[1].value, sprites().getSprite("jump"));
    // A name the provider does not know leaves a keyframe with a null sprite. The keyframe itself
    // stays, so the positions after it do not shift.
    EXPECT_EQ(look->keyframes[2].value, nullptr);
    auto* frame = dynamic_cast<const TimelineDiscrete<int>*>(timelineOf(animation, "walk", "hero", "frame"));
    ASSERT_TRUE(frame);
    // The fraction is cut off, not rounded: 2.9 becomes 2.
    EXPECT_EQ(frame->keyframes[0].value, 2);
    auto* wave = dynamic_cast<const TimelineCurve<float>*>(timelineOf(animation, "walk", "hero", "wave"));
    ASSERT_TRUE(wave);
    EXPECT_FLOAT_EQ(wave->keyframes[0].tangent, 2.0f);

    // What is written reads back to the same document.
    const std::string first = saved(animation);
    Animation again;
    ASSERT_TRUE(again.load(JSON::parse(first)));
    EXPECT_EQ(saved(again), first);
    auto* turnAgain =
        dynamic_cast<const TimelineCurve<float>*>(timelineOf(again, "walk", "hero", "rotation"));
    ASSERT_TRUE(turnAgain);
    // Guards against a linear curve coming back as a Hermite one, which would keep the same
    // keyframes but give other values between them.
    EXPECT_TRUE(turnAgain->isLinear());
    EXPECT_FLOAT_EQ(again.findAction("walk")->getLength(), animation.findAction("walk")->getLength());

    const JSON doc = JSON::parse(first);
    EXPECT_EQ(doc.at("version").getString(), "0.8");
    // Empty containers must keep their type when written. The reader needs an object for "clips"
    // and an array for "keyframes", and a null in their place would not read back the same way.
    EXPECT_EQ(doc.at("actions").at("idle").at("clips").getType(), JSON::Object);
    const JSON& hero = doc.at("actions").at("walk").at("clips").at("body").at("targets").at("hero");
    EXPECT_EQ(hero.at("rotation").at("type").getString(), "LinearFloat");
    EXPECT_EQ(hero.at("empty").at("keyframes").getType(), JSON::Array);
    EXPECT_EQ(hero.at("translation").at("keyframes").at(0).toString(), "[0,[1,2],[0.5,0]]");
    // The name "gone" is lost on saving, since only the null pointer was kept. Keyframes of
    // discrete timelines have two elements, without a tangent.
    EXPECT_EQ(hero.at("sprite").at("keyframes").at(2).toString(), "[1,null]");
    EXPECT_EQ(hero.at("scale").at("before").getString(), "CLAMP");
}

TEST(AnimationJSON, KeyframeRules) {
    sprites();
    // Captures the whole load, so the comparison of messages below also shows that x, z, sprite
    // and w are read without any warning.
    test::LogCapture capture;
    Animation animation;
    ASSERT_TRUE(animation.load(JSON::parse(R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {
        "x": {"type": "CurveFloat", "generateTangents": false,
              "keyframes": [[2, 0], [1, 10], [0, 0]]},
        "y": {"type": "CurveFloat", "keyframes": [[0.5, "no"], [[1, 9], 3, "bad"]]},
        "z": {"type": "StaticFloat2", "keyframes": [[0, [1]], [1, "no"], [2, [3, 4]]]},
        "sprite": {"type": "DiscreteInt", "keyframes": [[1, 1], [1, 2]]},
        "w": {"type": "DiscreteSprite", "keyframes": [[0, "idle"]]}
    }}}}}}})")));
    auto* x = dynamic_cast<const TimelineCurve<float>*>(timelineOf(animation, "a", "t", "x"));
    ASSERT_TRUE(x);
    // The keyframes are sorted to 0, 1, 2 with values 0, 10, 0 before the tangents are made. The
    // first one takes the last as its left neighbour: (10 - 0) / 2 = 5. The presence of the key is
    // what counts, not its value.
    EXPECT_FLOAT_EQ(x->keyframes[0].tangent, 5.0f); // generated although the value is false
    EXPECT_FLOAT_EQ(x->keyframes[1].tangent, 0.0f);
    auto* y = dynamic_cast<const TimelineCurve<float>*>(timelineOf(animation, "a", "t", "y"));
    ASSERT_TRUE(y);
    EXPECT_FLOAT_EQ(y->keyframes[0].position, 0.5f);
    // A bad value or tangent in a curve becomes 0 and costs a warning, but the keyframe is kept. A
    // tangent that is simply left out, as in the keyframes of x, is 0 or generated without a
    // warning.
    EXPECT_FLOAT_EQ(y->keyframes[0].value, 0.0f);
    EXPECT_FLOAT_EQ(y->keyframes[1].position, 1.0f); // the first number of an array position
    EXPECT_FLOAT_EQ(y->keyframes[1].value, 3.0f);
    EXPECT_FLOAT_EQ(y->keyframes[1].tangent, 0.0f);
    EXPECT_EQ(capture.messages,
              (std::vector<std::string>{
                  "Warning: Loading usage 'y', type 'CurveFloat' keyframe no.0 contains invalid data.",
                  "Warning: Loading usage 'y', type 'CurveFloat' keyframe no.1 contains invalid data.",
              }));
    auto* z = dynamic_cast<const TimelineStatic<math::float2>*>(timelineOf(animation, "a", "t", "z"));
    ASSERT_TRUE(z);
    // Static pairs are stricter: [1] and "no" are dropped without a message, and only the keyframe
    // at 2 remains. A CurveFloat2 with the same short pair throws instead, as a case in
    // BadDocuments shows.
    ASSERT_EQ(z->getKeyframeCount(), 1u);
    EXPECT_EQ(z->keyframes[0].value, math::float2(3, 4));
    auto* same = dynamic_cast<const TimelineDiscrete<int>*>(timelineOf(animation, "a", "t", "sprite"));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->keyframes[1].value, 2); // equal positions keep file order
    // A sprite timeline under another usage has no loader.
    EXPECT_EQ(timelineOf(animation, "a", "t", "w")->getKeyframeCount(), 0u);
}

TEST(AnimationJSON, BadDocuments) {
    sprites();
    // One document and the outcome expected of it. The result is what load returns and stays false
    // when load throws.
    struct Case {
        const char* json;
        bool result;
        const char* thrown; // "no exception" when the reader returns
        const char* logged; // the last message, or ""
    };
    // The cases go from the outside of the document inward. A missing key throws, while a wrong
    // type throws or is logged depending on the level: a clip that is the number 1 gives false and
    // a message, a target that is an array throws. Two oddities still load: "clips" set to 3 with
    // a warning, and a number too large for a float without any message.
    const Case cases[] = {
        {R"({})", false, "Key \"actions\" not found", ""},
        {R"([])", false, "Expected type: Object, got: Array", ""},
        {R"({"actions": null})", false, "no exception",
         "loadAnimationJSON( [%p], ... ) - Error: Animation doesn't contain 'actions' array.\n"},
        {R"({"actions": {"a": {}}})", false, "Key \"clips\" not found", ""},
        {R"({"actions": {"a": {"clips": 3}}})", true, "no exception",
         "loadAnimationJSON( [%p], ... ) - Warning: Action doesn't contain any clips.\n"},
        {R"({"actions": {"a": {"clips": {"c": 1}}}})", false, "no exception",
         "loadAnimationJSON( [%p], ... ) - Error: Failed to load animation::Clip.\n"},
        {R"({"actions": {"a": {"clips": {"c": {}}}}})", false, "Key \"targets\" not found", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": null}}}}})", false,
         "Expected type: Object, got: Null", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": []}}}}}})", false,
         "Expected type: Object, got: Array", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {}}}}}}}})", false,
         "Key \"type\" not found", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": 1}}}}}}}})", false,
         "no exception", "loadAnimationJSON( [%p], ... ) - Error: Failed to load animation::Clip.\n"},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "Bogus"}}}}}}}})", false,
         "no exception", "loadAnimationJSON( [%p], ... ) - Error: Failed to load animation::Clip.\n"},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "CurveFloat"}}}}}}}})", false,
         "Key \"keyframes\" not found", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "CurveFloat", "keyframes": {}}}}}}}}})",
         false, "no exception", "loadAnimationJSON( [%p], ... ) - Error: Failed to load animation::Clip.\n"},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "CurveFloat", "keyframes": [[0]]}}}}}}}})",
         false, "Index 1 out of bounds, size: 1", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "CurveFloat2", "keyframes": [[0, [1]]]}}}}}}}})",
         false, "Index 1 out of bounds, size: 1", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "CurveFloat", "keyframes": [7]}}}}}}}})",
         false, "Expected type: Object, got: Number", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "CurveFloat", "keyframes": [{"position": "0", "value": 1}]}}}}}}}})",
         false, "Expected type: Number, got: String", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "DiscreteInt", "keyframes": [[0, "1"]]}}}}}}}})",
         false, "Expected type: Number, got: String", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "StaticString", "keyframes": [{"position": 0}]}}}}}}}})",
         false, "Key \"value\" not found", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "StaticFloat", "keyframes": [[0, 1e300]]}}}}}}}})",
         true, "no exception", ""},
        {R"({"actions": {"a": {"clips": {"c": {"targets": {"t": {"u": {"type": "CurveFloat", "before": 1, "after": "UP", "keyframes": []}}}}}}}})",
         true, "no exception",
         "loadTimelineJSON( local, [%p] ) - Warning: 'after' found for timeline 'u', but it doesn't contain "
         "a valid "
         "value. ('UP') (using default instead)\n"},
    };
    for (const Case& c : cases) {
        // A new capture and a new Animation for each case keep messages and half-loaded actions
        // from leaking into the next one.
        test::LogCapture capture;
        Animation animation;
        bool result = false;
        // The parse is inside the lambda together with the load, so an exception from either is
        // compared with the expected text. The raw document is printed on failure because the
        // table has no case names.
        EXPECT_EQ(test::thrown([&] { result = animation.load(JSON::parse(c.json)); }), c.thrown) << c.json;
        EXPECT_EQ(result, c.result) << c.json;
        // Only the last message is compared. Earlier messages of the same load go unchecked, so a
        // case with an empty text is the only kind that proves silence.
        std::string last = capture.messages.empty() ? "" : capture.messages.back();
        // Addresses differ from run to run.
        for (size_t at; (at = last.find("0x")) != std::string::npos;)
            last.replace(at, last.find(']', at) - at, "%p");
        // By now "[0x7f10]" reads "[%p]". The loop ends because every replacement removes one "0x"
        // and adds none.
        EXPECT_EQ(last, c.logged) << c.json;
    }
}

TEST(AnimationJSON, HandlerRegistry) {
    Resource& resource = Resource::get();
    test::LogCapture capture;
    // The usage comes first here and the type second, while findLoader and findSaver take the type
    // first. Both are strings, so swapped arguments compile without complaint.
    resource.setLoadHandler("sprite", "CurveFloat", [](const JSON&, TimelineBase&) {});
    EXPECT_EQ(capture.messages,
              std::vector<std::string>{
                  "Animation::Resource::setLoader( sprite, CurveFloat, ? ) - Error: Loader for this "
                  "type and usage already exists.\n"});
    EXPECT_TRUE(resource.findLoader("DiscreteSprite", "sprite"));
    // Sprite types have a loader for the usage "sprite" but none to fall back on for others. This
    // is why a DiscreteSprite timeline under another usage ends up without keyframes.
    EXPECT_FALSE(resource.findLoader("DiscreteSprite", "pose"));
    // Linear curves report CurveFloat as their type, so no saver is listed under the linear name.
    EXPECT_FALSE(resource.findSaver("LinearFloat", "default"));
    // A number that is no extrapolation mode gives an empty name instead of failing.
    EXPECT_EQ(resource.extrapolationName(7), "");
}

} // namespace
} // namespace game::animation
