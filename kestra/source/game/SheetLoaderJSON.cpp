/*
 * Reads sprite sheets and composites from JSON documents. Each document is parsed, its "meta" must
 * name an accepted tool, and then its frames become sprites or its composite entries become
 * composites. Composite parts are looked up by name in the sheets passed in, so these have to be
 * loaded first. The public methods differ mainly in where the JSON and the image come from;
 * readSheet and readCompositeSet do the shared work, while readIndex copies out part lists without
 * needing sprites.
 */
#include "game/SheetLoaderJSON.h"

#include "game/CompoSpriteSet.h"
#include "game/SpriteSheet.h"
#include "io/PathName.h"
#include "io/VirtualFileSystem.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "util/JSON.h"

#include <memory>

namespace game {

namespace {

using util::JSON;

// What the sheet packers write into "meta"."app": the packer's product page (with its trailing blank)
// and former home page, our own sheet tool, and any of the animation suite's exporters.
const char* const PACKER_APPS[] = {"http://www.codeandweb.com/texturepacker ",
                                   "http://www.texturepacker.com"};
const char* const OWN_TOOL = "Sheetwright";
const char* const ANIMATION_SUITE = "Adobe";

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool isSheetApp(const std::string& app) {
    for (const char* packer : PACKER_APPS)
        if (app == packer) return true;
    return app == OWN_TOOL || contains(app, ANIMATION_SUITE);
}

// Composites are accepted from the own tool and the animation suite only. A packer's document
// passes isSheetApp but throws here.
void expectCompositeApp(const JSON& document) {
    const std::string& app = document.at("meta").at("app").getString();
    if (!contains(app, ANIMATION_SUITE) && !contains(app, OWN_TOOL))
        throw lang::Exception(lang::Format("Unsupported JSON composprite format"));
}

JSON parseFile(const std::string& path) {
    // The temporary stream lasts until the statement ends, which is after parsing is done.
    return JSON::parse(*VirtualFileSystem::createInputStream(path, VirtualFileSystem::SCHEME_BUNDLE));
}

int integer(const JSON& object, const char* key) {
    return static_cast<int>(object.at(key).getInt());
}

float real(const JSON& object, const char* key) {
    return static_cast<float>(object.at(key).getDouble());
}

// The last path component (after "/" or "\") without its last extension.
std::string baseName(const std::string& fileName) {
    // The folder is cut off before the dot is searched, so a dot in a folder name does no harm.
    // "ui.v2/coin.01.png" gives "coin.01".
    const size_t slash = fileName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

// A number gives both axes, an array [x, y]; absent gives the fallback.
math::float2 pair(const JSON& part, const char* key, math::float2 fallback) {
    const auto value = part.find(key);
    if (!value) return fallback;
    if (value->getType() == JSON::Number) {
        const float v = static_cast<float>(value->getDouble());
        return {v, v};
    }
    value->expectType(JSON::Array);
    return {static_cast<float>(value->at(0).getDouble()), static_cast<float>(value->at(1).getDouble())};
}

// "compo" when there, else "compos"; null with neither.
const JSON* composites(const JSON& document) {
    // The result points into the document, which must therefore outlive it.
    if (const auto compo = document.find("compo")) return &*compo;
    if (const auto compos = document.find("compos")) return &*compos;
    return nullptr;
}

const JSON& parts(const JSON& composite) {
    // A list under "items" wins over one under "sprites"; with no "items", "sprites" is required.
    if (const auto items = composite.find("items")) return *items;
    return composite.at("sprites");
}

} // namespace

// Fills a sheet from one document. With a path, the image named in "meta" is loaded from that
// path's folder; an empty path means the caller sees to the image, and "image" may then be absent.
// The image is loaded before the tool and frames are checked, so a rejected document can still
// have caused a load.
void SheetLoaderJSON::readSheet(gr::Context* context, const JSON& document, SpriteSheet& sheet,
                                const std::string& path) {
    const JSON& meta = document.at("meta");
    if (!path.empty()) {
        const std::string& image = meta.at("image").getString();
        sheet.loadImage(context, PathName(PathName(path).getParent().path(), image).path());
    }
    if (!isSheetApp(meta.at("app").getString()))
        throw lang::Exception(lang::Format("Unsupported JSON sheet format"));
    const auto frames = document.find("frames");
    // Frames must be an array. The packer's other form, an object keyed by file name, is refused
    // with a hint about the export setting.
    if (!frames || frames->getType() != JSON::Array)
        throw lang::Exception(
            lang::Format("Unsupported TexturePacker JSON sheet format (use JSON Array format instead)"));
    for (const JSON& frame : frames->getArray()) {
        const std::string name = baseName(frame.at("filename").getString());
        const JSON& rect = frame.at("frame");
        const int x = integer(rect, "x"), y = integer(rect, "y"), w = integer(rect, "w"),
                  h = integer(rect, "h");
        const auto rotated = frame.find("rotated");
        const bool turned = rotated && rotated->getBool();
        // Without a pivot of its own a frame turns about its centre: 64 by 32 gives 32 and 16.
        float pivotX = static_cast<float>(w) * 0.5f, pivotY = static_cast<float>(h) * 0.5f;
        if (const auto pivot = frame.find("pivot")) {
            pivotX = real(*pivot, "x");
            pivotY = real(*pivot, "y");
        }
        sheet.createSprite(name, x, y, w, h, turned ? Sprite::QUARTER_TURN : Sprite::UPRIGHT, pivotX, pivotY);
    }
}

// Builds the composites in list order, or gives null when the document has no composite list. An
// empty list gives an empty set instead.
CompoSpriteSet* SheetLoaderJSON::readCompositeSet(const JSON& document, const SheetMap& sheets) {
    expectCompositeApp(document);
    const JSON* list = composites(document);
    if (!list) return nullptr;
    auto set = std::make_unique<CompoSpriteSet>();
    for (const JSON& composite : list->getArray()) {
        auto compo = std::make_unique<CompoSprite>();
        const JSON::ArrayType& items = parts(composite).getArray();
        // Walked backwards so that the first part listed is drawn last, on top.
        for (auto part = items.rbegin(); part != items.rend(); ++part) {
            const std::string& name = part->at("name").getString();
            const math::float2 position(real(*part, "x"), real(*part, "y"));
            const auto id = part->find("id");
            const std::string partId = id ? id->getString() : std::string();
            const math::float2 scale = pair(*part, "scale", {1, 1});
            math::float2 flip(1, 1);
            // A flip must list both axes, unlike the scale, where one number may stand for both.
            // Without one the factor is 1 on each axis.
            if (const auto f = part->find("flip"))
                flip = {static_cast<float>(f->at(0).getDouble()), static_cast<float>(f->at(1).getDouble())};
            const auto angle = part->find("angle");
            // The file has degrees and addPart gets radians, so 180 becomes about 3.1416.
            const float radians = angle ? static_cast<float>(angle->getDouble()) * 0.017453292f : 0.0f;
            Sprite* sprite = SheetLoader::findSprite(sheets, name);
            if (!sprite) {
                KESTRA_LOG("", lang::log::ERROR, "Could not find sprite %s", name.c_str());
                // A missing sprite costs only its own part: the composite is still added with the
                // others. The binary loader throws in this case.
                continue;
            }
            compo->addPart(name, partId, sprite, position, scale, flip, radians);
        }
        const std::string& name = composite.at("name").getString();
        set->add(name, compo.release());
    }
    return set.release();
}

// Maps each composite name to its part list and the sheet named in "meta", as in hero: {items,
// sheet}. Sprites are not looked up, so no sheet need be loaded. The caller owns the result, which
// is null without a composite list.
util::JSON* SheetLoaderJSON::readIndex(const JSON& document) {
    expectCompositeApp(document);
    const JSON& sheet = document.at("meta").at("sheet");
    sheet.expectType(JSON::String);
    const JSON* list = composites(document);
    if (!list) return nullptr;
    auto index = std::make_unique<JSON>(JSON::Object);
    for (const JSON& composite : list->getArray()) {
        JSON& entry = (*index)[composite.at("name").getString()];
        // Starts from a fresh object, so a name listed twice ends with the data of its last entry
        // only.
        entry = JSON(JSON::Object);
        entry["items"] = parts(composite);
        entry["sheet"] = sheet;
    }
    return index.release();
}

SpriteSheet* SheetLoaderJSON::loadSheet(gr::Context* context, const std::string& path) {
    return loadSheetFrom(context, parseFile(path), path);
}

SpriteSheet* SheetLoaderJSON::loadSheet(gr::Context* context, io::InputStream* sheetStream,
                                        io::InputStream* imageStream) {
    auto sheet = std::make_unique<SpriteSheet>();
    // The image comes from its own stream, so the empty path given to readSheet keeps it from
    // loading the one named in the document.
    sheet->loadImage(context, imageStream);
    readSheet(context, JSON::parse(*sheetStream), *sheet, "");
    return sheet.release();
}

std::vector<lang::Ptr<SpriteSheet>> SheetLoaderJSON::loadSheets(gr::Context* context,
                                                                const std::string& path) {
    const JSON document = parseFile(path);
    std::vector<lang::Ptr<SpriteSheet>> sheets;
    // A document with "spriteSheets" holds several complete sheets, each with its own "meta" and
    // "frames". Without that key the document itself is the one sheet.
    const auto list = document.find("spriteSheets");
    if (!list) {
        sheets.emplace_back(loadSheetFrom(context, document, path));
        return sheets;
    }
    for (const JSON& element : list->getArray())
        sheets.emplace_back(loadSheetFrom(context, element, path));
    return sheets;
}

void SheetLoaderJSON::loadSprites(const std::string& path, SpriteSheet* sheet) {
    // Only sprites are added to the caller's sheet; the empty path skips the image, so a null
    // context will do.
    readSheet(nullptr, parseFile(path), *sheet, "");
}

CompoSpriteSet* SheetLoaderJSON::loadCompositeSetFile(const std::string& path, const SheetMap& sheets) {
    return loadCompositeSet(
        VirtualFileSystem::createInputStream(path, VirtualFileSystem::SCHEME_BUNDLE).ptr(), sheets);
}

CompoSpriteSet* SheetLoaderJSON::loadCompositeSet(io::InputStream* stream, const SheetMap& sheets) {
    return readCompositeSet(JSON::parse(*stream), sheets);
}

util::JSON* SheetLoaderJSON::readCompositeIndex(const std::string& path) {
    return readIndex(parseFile(path));
}

SpriteSheet* SheetLoaderJSON::loadSheetFrom(gr::Context* context, const JSON& document,
                                            const std::string& path) {
    // The unique_ptr frees the sheet if readSheet throws on a bad document; on success the caller
    // takes ownership.
    auto sheet = std::make_unique<SpriteSheet>();
    readSheet(context, document, *sheet, path);
    return sheet.release();
}

} // namespace game
