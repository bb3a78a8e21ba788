#pragma once

#include "WebViewTestPage.h"

#include "veltra/ui/ScreenStack.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nbx::test {

// Ad web views get test pages, kept in pages in the order they were made, over a fresh screen stack.
class AdTestPages {
public:
    AdTestPages() {
        ui::ScreenStack::main().reset();
        pf::WebView::setPageFactory([this](float x, float y, float w, float h, bool) {
            auto page = std::make_unique<pf::test::TestPage>();
            page->frame = {x, y, w, h};
            pages.push_back(page.get());
            return page;
        });
    }
    ~AdTestPages() {
        ui::ScreenStack::main().reset();
        pf::WebView::setPageFactory({});
    }
    AdTestPages(const AdTestPages&) = delete;
    AdTestPages& operator=(const AdTestPages&) = delete;

    std::vector<pf::test::TestPage*> pages;
};

// The ad screens' images of the source tree, copied into a bundle's "ui/images".
inline void copyAdImages(const std::string& bundle) {
    const std::filesystem::path images = std::filesystem::path(bundle) / "ui/images";
    std::filesystem::create_directories(images);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KESTRA_SOURCE_DIR) / "data/ui/images"))
        if (entry.path().filename().string().rfind("ads_", 0) == 0)
            std::filesystem::copy(entry.path(), images / entry.path().filename(),
                                  std::filesystem::copy_options::overwrite_existing);
}

} // namespace nbx::test
