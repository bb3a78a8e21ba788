/*
 * Turns JSON sheet descriptions into sprite sheets, plain sheet information or sets of composite
 * sprites. Both sheet readers take their frames through readFrame and so share its clamping and
 * pivot rules. Composite sets look their parts up in sheets passed in by the caller, so those
 * sheets have to be loaded first. Results are built inside unique_ptr or by value, so an exception
 * on the way frees them; the raw pointers returned at the end belong to the caller.
 */
#include "data/SheetLoaderJSONOverload.h"

#include "data/DataFiles.h"
#include "game/CompoSpriteSet.h"
#include "game/SpriteSheet.h"
#include "io/PathName.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "util/JSON.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace game {

namespace {

using util::JSON;

// Sheets from the animation suite's exporters and from our own sheet tool.
bool isAcceptedProducer(const JSON& meta) {
    const std::string& app = meta.at("app").getString();
    // A case-sensitive substring match, so version text around either name does no harm, while an
    // all lower-case name is refused.
    return app.find("Adobe") != std::string::npos || app.find("Sheetwright") != std::string::npos;
}

void expectProducer(const JSON& meta, const char* message) {
    if (!isAcceptedProducer(meta)) throw lang::Exception(lang::Format(message));
}

int32_t integer(const JSON& object, const char* key) {
    const int64_t value = object.at(key).getInt();
    // Out-of-range numbers stick to the nearest limit instead of wrapping: 3000000000 becomes
    // 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// floor(value + 0.5) in single precision, held inside the int range.
int32_t roundPivot(double value) {
    // Halves go up, not away from zero: 2.5 gives 3, and -2.5 gives floor(-2.0), which is -2.
    const float rounded = std::floor(static_cast<float>(value) + 0.5f);
    // The comparison is negated so that NaN, which fails every comparison, lands here too. NaN
    // becomes 0, and anything at or below the lower limit becomes INT32_MIN.
    if (!(rounded > float(INT32_MIN))) return rounded != rounded ? 0 : INT32_MIN;
    // As a float INT32_MAX rounds up to 2147483648, which no longer fits an int32_t. The test
    // therefore needs >= to keep that value away from the cast, where it would be undefined
    // behaviour.
    if (rounded >= float(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(rounded);
}

struct FrameRect {
    std::string name;
    int32_t x, y, w, h, pivotX, pivotY;
};

FrameRect readFrame(const JSON& frame) {
    const JSON& rect = frame.at("frame");
    FrameRect out{frame.at("filename").getString(),
                  integer(rect, "x"),
                  integer(rect, "y"),
                  integer(rect, "w"),
                  integer(rect, "h"),
                  0,
                  0};
    // A given pivot is in the same units as the frame size and not a fraction of it: 0.5 would
    // round to 1.
    if (const auto pivot = frame.find("pivot")) {
        out.pivotX = roundPivot(pivot->at("x").getDouble());
        out.pivotY = roundPivot(pivot->at("y").getDouble());
    } else {
        // The default is the centre with integer division, so a width of 33 gives a pivot of 16.
        out.pivotX = out.w / 2;
        out.pivotY = out.h / 2;
    }
    return out;
}

math::float2 numberPair(const JSON& value) {
    value.expectType(JSON::Array);
    return {static_cast<float>(value.at(0).getDouble()), static_cast<float>(value.at(1).getDouble())};
}

} // namespace

JSON SheetLoaderJSONOverload::readJSONFile(const std::string& path) {
    const lang::Ptr<io::InputStream> stream = openDataFile(path);
    return readJSON(*stream);
}

SpriteSheet* SheetLoaderJSONOverload::loadSheet(gr::Context* context, const std::string& path) {
    auto sheet = std::make_unique<SpriteSheet>();
    const JSON document = readJSONFile(path);
    const JSON& meta = document.at("meta");
    if (!path.empty()) {
        // The image name is resolved against the directory of the sheet file, not against the data
        // root.
        const std::string image =
            PathName(PathName(path).getParent().path(), meta.at("image").getString()).path();
        const lang::Ptr<io::InputStream> stream = openDataFile(image);
        sheet->setImageName(image);
        sheet->loadImage(context, stream.get());
    }
    // Comes before any sprite is created, but after the image is loaded, so a failure to load the
    // image is reported ahead of an unaccepted producer.
    expectProducer(meta, "Unsupported JSON sheet format");
    for (const JSON& element : document.at("frames").getArray()) {
        const FrameRect f = readFrame(element);
        sheet->createSprite(f.name, f.x, f.y, f.w, f.h, f.pivotX, f.pivotY, int(Sprite::UPRIGHT));
    }
    return sheet.release();
}

// Collects the same frame data as loadSheet without opening the image or needing a graphics
// context, so a missing image goes unnoticed here.
SheetInfo SheetLoaderJSONOverload::readSheetInfo(const std::string& path) {
    const JSON document = readJSONFile(path);
    const JSON& meta = document.at("meta");
    SheetInfo info;
    info.image = meta.at("image").getString();
    if (const auto size = meta.find("size")) {
        info.width = integer(*size, "w");
        info.height = integer(*size, "h");
    }
    if (const auto format = meta.find("format")) info.format = format->getString();
    expectProducer(meta, "Unsupported JSON sheet format");
    for (const JSON& element : document.at("frames").getArray()) {
        const FrameRect f = readFrame(element);
        SheetFrame frame;
        frame.x = f.x;
        frame.y = f.y;
        frame.w = f.w;
        frame.h = f.h;
        frame.pivotX = f.pivotX;
        frame.pivotY = f.pivotY;
        // Format and image belong to the whole sheet and are copied into each frame, which is why
        // info has to be filled before this loop.
        frame.format = info.format;
        frame.filename = f.name;
        frame.image = info.image;
        // The stream block is optional; without it these five fields keep the defaults of
        // SheetFrame.
        if (const auto stream = element.find("stream")) {
            frame.atlas = integer(*stream, "atlas");
            frame.length = integer(*stream, "length");
            frame.position = integer(*stream, "position");
            frame.streamWidth = integer(*stream, "width");
            frame.streamHeight = integer(*stream, "height");
        }
        // Frames are keyed by file name, so a later frame with the same name replaces the earlier
        // one.
        info.frames[f.name] = frame;
    }
    return info;
}

CompoSpriteSet* SheetLoaderJSONOverload::loadCompositeSetFile(const std::string& path,
                                                              const SheetMap& sheets) {
    return parseCompositeSet(readJSONFile(path), sheets);
}

CompoSpriteSet* SheetLoaderJSONOverload::parseCompositeSet(const JSON& document, const SheetMap& sheets) {
    expectProducer(document.at("meta"), "Unsupported JSON composprite format");
    const auto compo = document.find("compo");
    // Null means the document has no "compo" entry at all; an empty list gives an empty set
    // instead. Callers have to handle both.
    if (!compo) return nullptr;
    auto set = std::make_unique<CompoSpriteSet>();
    for (const JSON& composite : compo->getArray()) {
        auto sprite = std::make_unique<CompoSprite>();
        const JSON::ArrayType& parts = composite.at("sprites").getArray();
        // Backwards: the first part listed is drawn last, on top.
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            const std::string& name = part->at("name").getString();
            const math::float2 position(static_cast<float>(part->at("x").getDouble()),
                                        static_cast<float>(part->at("y").getDouble()));
            math::float2 scale(1, 1), flip(1, 1);
            if (const auto s = part->find("scale")) {
                // A single number scales both axes, so 2 means (2, 2); otherwise a pair such as
                // [2, 0.5] is expected.
                if (s->getType() == JSON::Number)
                    scale =
                        math::float2(static_cast<float>(s->getDouble()), static_cast<float>(s->getDouble()));
                else
                    scale = numberPair(*s);
            }
            if (const auto f = part->find("flip")) flip = numberPair(*f);
            const auto angle = part->find("angle");
            // The file holds degrees and the part takes radians: 90 becomes about 1.5708.
            const float radians = angle ? static_cast<float>(angle->getDouble()) * 0.017453292f : 0.0f;
            const auto id = part->find("id");
            // An id that is missing or not a string becomes an empty string instead of an error.
            const std::string partId = id && id->getType() == JSON::String ? id->getString() : std::string();
            Sprite* found = SheetLoader::findSprite(sheets, name);
            if (!found) {
                KESTRA_LOG("", lang::log::ERROR, "Could not find sprite %s", name.c_str());
                // Only this part is left out. The composite is still added under its name, even if
                // none of its parts were found.
                continue;
            }
            sprite->addPart(name, partId, found, position, scale, flip, radians);
        }
        const std::string& name = composite.at("name").getString();
        set->add(name, sprite.release());
    }
    return set.release();
}

} // namespace game
