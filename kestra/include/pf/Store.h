#pragma once

#include "lang/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pf {

// Hears how a store sheet went: at most one of failed or presented, and closed only after presented.
class StoreListener {
public:
    virtual void onStoreFailed() = 0;
    virtual void onStorePresented() = 0;
    virtual void onStoreClosed() = 0;

protected:
    ~StoreListener() = default;
};

// What shows a product sheet over the game. This platform has none; tests install one.
class StoreSheetBackend {
public:
    // Answers of one sheet, delivered on the main thread.
    struct Sheet {
        std::function<void(bool loaded, bool error)> loadFinished;
        std::function<void()> closedByPlayer;
    };

    virtual ~StoreSheetBackend() = default;
    virtual void load(int64_t itemId, Sheet sheet) = 0;
    virtual void present() = 0;
    virtual void dismiss() = 0;
};

// Shows the store page of a product inside the game.
class Store : public lang::Object {
public:
    static bool isSupported();
    // An item id or a store web link; the listener is not owned and may be null.
    static void showProductInStore(const std::string& product, StoreListener* listener);

    // The item id of an id text or a link under the store's web host (http or https).
    static int64_t itemIdOf(const std::string& product);

    // The host of store web links, a setting.
    static void setWebHost(const std::string& host);
    static std::string webHost();

    // Installs the sheet (null removes it); whole process.
    static void setBackend(std::shared_ptr<StoreSheetBackend> backend);
};

} // namespace pf
