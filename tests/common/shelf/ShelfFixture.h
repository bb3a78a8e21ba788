#pragma once

// What the shelf's tests share: app-data roots of their own, a recording graphics context, a catalog
// server on 127.0.0.1, catalogs written with the engine's writers, a catalog source standing in for the
// ads placement, and recorders of the log and the analytics events.

#include "ShelfCatalogWriter.h"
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
        // A fake xdg-mime first on PATH claims the schemes listed in the file "claims" and notes each probe
        // in "probes".
        const std::string bin = dir + "bin";
        std::filesystem::create_directories(bin);
        claimsFile = dir + "claims";
        claim({});
        probesFile = dir + "probes";
        std::ofstream(bin + "/xdg-mime") << "#!/bin/sh\necho \"$3\" >> '" << probesFile << "'\ngrep -qxF -- \"${3#x-scheme-handler/}\" '"
                                         << claimsFile << "' && echo title.desktop\nexit 0\n";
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
    // The schemes asked since the last call.
    std::vector<std::string> takeProbes() {
        std::vector<std::string> lines;
        std::ifstream in(probesFile);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::filesystem::remove(probesFile);
        return lines;
    }
    std::string claimsFile, probesFile, savedPath;
    CatalogServer server;
    AnalyticsRecorder analytics;
    LogRecorder log;
};

} // namespace veltrashelf::test
