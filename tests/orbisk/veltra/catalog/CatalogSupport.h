#pragma once

#include "CoreTestSupport.h"
#include "DeviceLoginSupport.h"
#include "veltra/catalog/CatalogService.h"
#include "veltra/core/IdentitySessionBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nbx::test {

// The game's identity over the fake backend, logged in on the first request.
class CatalogTest : public DeviceLoginTest {
protected:
    void SetUp() override {
        DeviceLoginTest::SetUp();
        backend.addSessionLogin("APP");
    }

    std::shared_ptr<Identity> identity =
        std::make_shared<Identity>(Identity::Params{backend.base(), "APP", "1.2.0", SECRET, "en_GB", "", "", ""});
};

// The answers of fetches, each checked to arrive on the test's own thread.
struct Answers {
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> errors;
    bool offMainThread = false;
    const std::thread::id main = std::this_thread::get_id();

    CatalogService::SuccessCallback success() {
        return [this](const CatalogService::Products& products) {
            offMainThread = offMainThread || std::this_thread::get_id() != main;
            lists.push_back(ids(products));
        };
    }
    CatalogService::ErrorCallback error() {
        return [this](const std::string& message) {
            offMainThread = offMainThread || std::this_thread::get_id() != main;
            errors.push_back(message);
        };
    }
    size_t count() const { return lists.size() + errors.size(); }

    static std::vector<std::string> ids(const CatalogService::Products& products) {
        std::vector<std::string> result;
        for (const auto& p : products)
            result.push_back(p.getProductId());
        return result;
    }
};

// Frames until the answers reach that count.
inline void pumpUntil(const Answers& answers, size_t count) {
    EXPECT_TRUE(eventually([&] {
        frame();
        return answers.count() >= count;
    }));
}

} // namespace nbx::test
