#pragma once

// What the shelf's tests share: app-data roots of their own, a recording graphics context, a catalog
// server on 127.0.0.1, catalogs written with the engine's writers, a catalog source standing in for the
// ads placement, and recorders of the log and the analytics events.

#include "DataPack.h"
#include "ShelfImpl.h"
#include "kestra/gr/RecordingContext.h"
#include "kestra/io/TempRoots.h"
#include "kestra/net/TestServer.h"

#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "lang/Analytics.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "shelf/VeltraShelf.h"
#include "util/JSON.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace veltrashelf::test {

using Bytes = std::vector<uint8_t>;

// A context of a 1024 x 768 screen that draws nothing and records fills and shaders.
class ShelfRecordingContext : public gr::test::RecordingContext {
public:
    struct Fill {
        uint32_t color;
        int x, y, width, height, mode;
    };
    std::vector<Fill> fills;
    std::vector<std::string> shaders;
    int width = 1024, height = 768;

    gr::Shader* createShader(const std::string& name, int) override {
        shaders.push_back(name);
        auto* shader = new gr::test::RecordingShader();
        shader->setName(name);
        return shader;
    }
    void fillRect(uint32_t color, int x, int y, int w, int h, int mode) override {
        fills.push_back({color, x, y, w, h, mode});
    }
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
};

// Files served by path, with the number of GETs of each; stalled paths wait for the test's release.
class CatalogServer {
public:
    CatalogServer() {
        server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            bool stall;
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++hits[request.path];
                stall = stalled.count(request.path) > 0;
            }
            if (stall) server.stallUntilReleased();
            std::lock_guard<std::mutex> lock(mutex);
            const auto found = files.find(request.path);
            if (found == files.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "application/octet-stream");
        });
        server.start();
    }
    void put(const std::string& path, const Bytes& bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        files[path] = std::string(bytes.begin(), bytes.end());
    }
    void stall(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        stalled.insert(path);
    }
    int hitsOf(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        return hits[path];
    }
    std::string url(const std::string& path) const { return server.url(path); }

    net::test::TestServer server;

private:
    std::mutex mutex;
    std::map<std::string, std::string> files;
    std::map<std::string, int> hits;
    std::set<std::string> stalled;
};

// A solid rectangle of a fixture sheet.
struct SpriteSpec {
    std::string name;
    int x, y, w, h;
    float pivotX, pivotY;
    std::array<uint8_t, 4> rgba;
};

inline Bytes png(int w, int h, const std::vector<SpriteSpec>& sprites, std::array<uint8_t, 4> fill = {0, 0, 0, 0}) {
    Bytes rgba;
    rgba.reserve(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::array<uint8_t, 4> p = fill;
            for (const SpriteSpec& s : sprites)
                if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) p = s.rgba;
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    io::ByteArrayOutputStream out;
    img::ImageWriter::write(out, io::FILEFORMAT_PNG, rgba.data(), unsigned(w), unsigned(h), SurfaceFormat::A8B8G8R8);
    return Bytes(out.buffer().begin(), out.buffer().end());
}

inline Bytes sheetJson(const std::vector<SpriteSpec>& sprites) {
    util::JSON frames(util::JSON::Array);
    for (const SpriteSpec& s : sprites) {
        util::JSON frame(util::JSON::Object);
        frame["filename"] = s.name + ".png";
        frame["frame"]["x"] = s.x;
        frame["frame"]["y"] = s.y;
        frame["frame"]["w"] = s.w;
        frame["frame"]["h"] = s.h;
        frame["pivot"]["x"] = s.pivotX;
        frame["pivot"]["y"] = s.pivotY;
        frames.getArray().push_back(frame);
    }
    util::JSON document(util::JSON::Object);
    document["meta"]["app"] = "Sheetwright";
    document["meta"]["image"] = "sheet.png";
    document["frames"] = frames;
    const std::string text = document.toString();
    return Bytes(text.begin(), text.end());
}

// Digits 0 to 9, 8 x 12 pixels each, white, baseline at the bottom.
inline std::pair<Bytes, Bytes> digitFont() {
    util::JSON chars(util::JSON::Array);
    for (int d = 0; d < 10; ++d) {
        util::JSON c(util::JSON::Object);
        c["codePoint"] = 48 + d;
        c["x"] = d * 8;
        c["y"] = 0;
        c["width"] = 8;
        c["height"] = 12;
        c["baseline"] = 12;
        chars.getArray().push_back(c);
    }
    util::JSON font(util::JSON::Object);
    font["meta"]["type"] = "font";
    font["image"] = "digits.png";
    font["leading"] = 12;
    font["tracking"] = 0;
    font["chars"] = chars;
    return {datapack::fontChunks(font.toString(), "digits.font.json"),
            png(80, 12, {{"digits", 0, 0, 80, 12, 0, 0, {255, 255, 255, 255}}})};
}

// The fixture's user interface: background 400 x 300 with its pivot at the top-left corner, the handle
// 40 x 100 left of the origin, bubble, overlays, page dots, three decorations at the panel's foot
// ("deco1", "deco2", "deco4") and, per colour, icons 64 x 64 centred.
inline std::vector<SpriteSpec> uiSprites() {
    return {
        {"bg", 0, 0, 400, 300, 0, 0, {40, 60, 200, 255}},
        {"handle", 400, 0, 40, 100, 40, 0, {200, 40, 40, 255}},
        {"bubble", 440, 0, 24, 24, 34, 6, {240, 200, 0, 255}},
        {"download", 400, 100, 16, 16, 8, 8, {0, 200, 200, 255}},
        {"update", 416, 100, 16, 16, 8, 8, {200, 0, 200, 255}},
        {"dot", 432, 100, 10, 10, 5, 5, {128, 128, 128, 255}},
        {"dotOn", 442, 100, 10, 10, 5, 5, {255, 255, 255, 255}},
        {"deco1", 400, 120, 30, 20, -10, -270, {10, 200, 10, 255}},
        {"deco2", 430, 120, 30, 20, -360, -270, {10, 100, 10, 255}},
        {"deco4", 460, 120, 30, 20, -200, -270, {10, 50, 10, 255}},
        {"icon", 0, 300, 64, 64, 32, 32, {0, 180, 0, 255}},
        {"iconUp", 64, 300, 64, 64, 32, 32, {180, 180, 0, 255}},
        {"iconNi", 128, 300, 64, 64, 32, 32, {90, 90, 90, 255}},
    };
}

inline util::JSON fixtureCommon() {
    util::JSON c(util::JSON::Object);
    c["iconsPerRow"] = 3;
    c["rowSpacing"] = 1.0;
    c["iconsPerColumn"] = 2;
    c["transitionExpandTime"] = 0.4;
    c["transitionCollapseTime"] = 0.3;
    c["backgroundDimmingColor"] = "#00000080";
    c["backgroundHeightFactor"] = 0.5;
    c["backgroundTopBottomMarginRatio"] = 1.0;
    c["background"] = "bg";
    c["decorationBase"] = "deco";
    c["handle"] = "handle";
    c["overlayNotificationBubble"] = "bubble";
    c["overlayDownloadIcon"] = "download";
    c["overlayUpdateIcon"] = "update";
    c["overlayNotificationFont"] = "count";
    c["pageDot"] = "dot";
    c["pageDotSelected"] = "dotOn";
    c["pageDotSpacing"] = 2.0;
    c["pageSpringStrength"] = 10.0;
    c["firstLastPageDrag"] = 0.25;
    return c;
}

inline util::JSON fixtureProduct(const std::string& name) {
    util::JSON p(util::JSON::Object);
    p["name"] = name;
    p["icon"] = "icon";
    p["iconUpdate"] = "iconUp";
    p["iconNotInstalled"] = "iconNi";
    p["launchId"] = "veltra" + name;
    p["latestVersion"] = "v2";
    p["storeId"] = "id" + name;
    p["storeLinkId"] = "link" + name;
    return p;
}

// A catalog document and the files it names, put on the server under /v<version>/.
struct FixtureCatalog {
    util::JSON common = fixtureCommon();
    std::vector<util::JSON> products;
    std::vector<std::pair<std::string, std::string>> images;
    std::map<std::string, std::pair<std::string, std::string>> fonts;

    // The UI sheet and the digit font on the server (anything with put and url), the given products
    // named.
    template <class Server>
    static FixtureCatalog standard(Server& server, int productCount, const std::string& folder = "/v1/") {
        FixtureCatalog c;
        const std::vector<SpriteSpec> sprites = uiSprites();
        server.put(folder + "ui.json", sheetJson(sprites));
        server.put(folder + "ui.png", png(512, 512, sprites));
        const auto [font, image] = digitFont();
        server.put(folder + "digits.dat", font);
        server.put(folder + "digits.png", image);
        c.images.push_back({server.url(folder + "ui.json"), server.url(folder + "ui.png")});
        c.fonts["count"] = {server.url(folder + "digits.dat"), server.url(folder + "digits.png")};
        for (int i = 0; i < productCount; ++i)
            c.products.push_back(fixtureProduct("Game" + std::to_string(i)));
        return c;
    }

    util::JSON document() const {
        util::JSON d(util::JSON::Object);
        d["common"] = common;
        d["products"] = util::JSON(util::JSON::Array);
        for (const util::JSON& p : products)
            d["products"].getArray().push_back(p);
        d["assets"]["images"] = util::JSON(util::JSON::Array);
        for (const auto& [desc, img] : images) {
            util::JSON e(util::JSON::Object);
            e["desc"] = desc;
            e["img"] = img;
            d["assets"]["images"].getArray().push_back(e);
        }
        d["assets"]["fonts"] = util::JSON(util::JSON::Object);
        for (const auto& [name, files] : fonts) {
            d["assets"]["fonts"][name]["dat"] = files.first;
            d["assets"]["fonts"][name]["img"] = files.second;
        }
        return d;
    }
    Bytes bytes() const {
        const std::string text = document().toString();
        return Bytes(text.begin(), text.end());
    }
};

// The ads placement as the shelf sees it: the test delivers the content and reads the reports.
class FakePromoSource : public PromoSource {
public:
    struct Record {
        std::vector<std::string> placements;
        std::vector<std::tuple<std::string, int, std::string>> events;
        ContentCallback onContent;
        int made = 0;
        int refusals = 0;
    };
    explicit FakePromoSource(std::shared_ptr<Record> record) : record(std::move(record)) {}
    void addPlacement(const std::string& name, ContentCallback callback) override {
        record->placements.push_back(name);
        record->onContent = std::move(callback);
    }
    void trackEvent(const std::string& placement, int event, const std::string& data) override {
        record->events.emplace_back(placement, event, data);
    }
    std::shared_ptr<Record> record;
};

struct AnalyticsRecorder : lang::analytics::Listener {
    AnalyticsRecorder() { lang::analytics::addListener(this); }
    ~AnalyticsRecorder() override { lang::analytics::removeListener(this); }
    void onEvent(const lang::analytics::EventRecord& event) override { events.push_back(event); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            out.push_back(e.name);
        return out;
    }
    std::vector<lang::analytics::EventRecord> events;
};

struct LogRecorder : lang::log::Listener {
    LogRecorder() { lang::log::addListener(this); }
    ~LogRecorder() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (record.tag == "VeltraShelf") lines.push_back(std::string(lang::log::getLevelName(record.level)) + " " + record.message);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(lines, {});
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Waits for every running load of the shelf to end, then runs what the workers queued.
inline void finishLoads() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (VeltraShelf::Impl::runningLoads > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(VeltraShelf::Impl::runningLoads, 0) << "a load did not end";
    lang::event::EventProcessor::getDefault()->update(0);
}

class ShelfTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        context = new ShelfRecordingContext();
        // A fake xdg-mime first on PATH claims the schemes listed in the file "claims".
        const std::string bin = dir + "bin";
        std::filesystem::create_directories(bin);
        claimsFile = dir + "claims";
        claim({});
        std::ofstream(bin + "/xdg-mime") << "#!/bin/sh\ngrep -qxF -- \"${3#x-scheme-handler/}\" '" << claimsFile
                                         << "' && echo title.desktop\nexit 0\n";
        std::filesystem::permissions(bin + "/xdg-mime", std::filesystem::perms::owner_all);
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override {
        shelf = nullptr;
        finishLoads();
        context = nullptr;
        setenv("PATH", savedPath.c_str(), 1);
        TempRoots::TearDown();
    }
    // The schemes that installed titles answer from now on.
    void claim(const std::vector<std::string>& schemes) {
        std::ofstream out(claimsFile);
        for (const std::string& s : schemes)
            out << s << "\n";
    }

    // The context the shelf draws with.
    virtual gr::Context* graphics() { return context.ptr(); }
    // A shelf over the fake source, its first (cached) load ended.
    void makeShelf() {
        shelf = new VeltraShelf(graphics(), nullptr, [record = source](std::shared_ptr<nbx::IdentitySessionBase>) {
            ++record->made;
            return std::make_unique<FakePromoSource>(record);
        });
        finishLoads();
    }
    VeltraShelf::Impl& impl() { return shelf->impl(); }
    void frame(float dt = 1.0f / 60) {
        lang::event::EventProcessor::getDefault()->update(dt);
        shelf->update(dt);
    }
    // The placement's content arrives, as the ads service delivers it, and its load ends.
    void deliver(const Bytes& content) {
        ASSERT_TRUE(source->onContent) << "no placement";
        EXPECT_TRUE(source->onContent("MainMenuPromo", "application/json", content));
        finishLoads();
    }
    std::string cachePath(const std::string& name) const { return appData + "DiskCache/CrossPromotion/" + name; }

    lang::Ptr<ShelfRecordingContext> context;
    std::shared_ptr<FakePromoSource::Record> source = std::make_shared<FakePromoSource::Record>();
    lang::Ptr<VeltraShelf> shelf;
    std::string claimsFile, savedPath;
    CatalogServer server;
    AnalyticsRecorder analytics;
    LogRecorder log;
};

} // namespace veltrashelf::test
