#pragma once

#include "WebViewTestPage.h"

#include "veltra/ui/ScreenStack.h"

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

} // namespace nbx::test
