#pragma once

#include "pf/Store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pf::test {

// A product sheet that records what it was asked and answers when the test says so.
class StoreTestBackend : public StoreSheetBackend {
public:
    void load(int64_t itemId, Sheet sheet) override {
        loaded.push_back(itemId);
        sheets.push_back(std::move(sheet));
    }
    void present() override { calls.push_back("present"); }
    void dismiss() override { calls.push_back("dismiss"); }

    std::vector<int64_t> loaded;
    std::vector<Sheet> sheets;
    std::vector<std::string> calls;
};

// Records what a store listener heard.
class RecordingStoreListener : public StoreListener {
public:
    void onStoreFailed() override { heard.push_back("failed"); }
    void onStorePresented() override { heard.push_back("presented"); }
    void onStoreClosed() override { heard.push_back("closed"); }

    std::vector<std::string> heard;
};

} // namespace pf::test
