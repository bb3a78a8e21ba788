// The fake backend as the demo's cloud runs meet it, shared by the tests' runs and the kestra_fake_cloud
// program: the start's routes, the channel's content, the unlock the store sells granted as a voucher
// that is kept, the boards' rows, the content pack "demoPack" and the cross-promotion shelf.
#pragma once

#include "DemoCloudRoutes.h"

#include "DataPack.h"
#include "shelf/ShelfCatalogWriter.h"
#include "util/JSON.h"

#include "orbisk/veltra/fakebackend/AdsService.h"
#include "orbisk/veltra/fakebackend/AssetService.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "orbisk/veltra/fakebackend/FileServer.h"
#include "orbisk/veltra/fakebackend/PaymentBrokerService.h"
#include "orbisk/veltra/fakebackend/PlayFabService.h"
#include "orbisk/veltra/fakebackend/WalletService.h"

#include <cstdint>
#include <string>
#include <vector>

namespace demo_test {

inline const std::string CHANNEL_VIDEO = "demo-video-1";
// The test store's file (KESTRA_TEST_STORE_FILE): it sells the unlock.
inline const std::string STORE_PRODUCTS = R"({"products":[{"id":"store.demo.unlock","price":"0.99","locale":"en_US",)"
                                          R"("title":"Unlock","description":"Unlocks the demo"}]})";
inline const std::string SHELF_PLACEMENT = "MainMenuPromo";

class DemoCloud {
public:
    using Bytes = std::vector<uint8_t>;

    // Only the pack holds this level: a crate on a ledge right in front of the launcher, a stone behind it.
    static constexpr const char* PACK_LEVEL = R"({
  "title": "CLOUD LEVEL",
  "launcher": {"x": 6, "y": 24},
  "extent": {"left": 0, "right": 50},
  "world": {
    "ground": {"definition": "GROUND", "x": 25, "y": 30},
    "ledge": {"definition": "LEDGE", "x": 16, "y": 25.5},
    "crate": {"definition": "WOOD_BOX", "x": 13, "y": 24, "strength": 10, "destroyedScoreInc": 250},
    "stone": {"definition": "STONE_BLOCK", "x": 18, "y": 24}
  }
})";
    static constexpr const char* PACK_MANIFEST = R"({"meta": {"svnRevision": "1", "svnUrl": "demo"},
    "packs": {"demoPack": {"subType": "other", "include": {"gameData": []}}}})";
    // The game's own version is 6.6.0: a newer one exists.
    static constexpr const char* VERSION_NOTICE = R"({"newestVersion": "6.6.1"})";

    DemoCloud(const std::string& secret, const std::string& playFabTitle) : playFab(backend, playFabTitle) {
        serveDemoCloudStart(backend, secret);
        backend.endpoint("GET", CHANNEL_CONTENT, nbx::test::FakeBackend::Access::Token, [this](const nbx::test::Seen&) {
            return nbx::test::Reply{200, std::string(R"({"content": [{"id": ")")
                                             .append(CHANNEL_VIDEO)
                                             .append(R"(", "title": "Demo", "contentUrl": ")")
                                             .append(backend.base())
                                             .append("/videos/")
                                             .append(CHANNEL_VIDEO)
                                             .append(R"(.mp4"}], "categories": []})")};
        });
        broker.addProduct("token-demo.unlock", "demo.unlock", "store.demo.unlock");
        broker.setGrantListener([this](const nbx::test::PaymentBrokerService::Grant& grant) {
            wallet.addVoucher(grant.provider, grant.voucherId, grant.productId, ",\"consumable\":false");
        });
    }

    // The level's board has three rows: the first two named by their display names before the "$",
    // the third, which has none, "Guest" and the first six characters of its id.
    void serveBoard(const std::string& board) {
        playFab.setLeaderboard(board, R"([{"PlayFabId":"A1B2C3D4","DisplayName":"Ace$7f:ab12","StatValue":9000,)"
                                      R"("Position":0},{"PlayFabId":"B2C3D4E5","DisplayName":"Bea$9a",)"
                                      R"("StatValue":7000,"Position":1},{"PlayFabId":"C3D4E5F6G7",)"
                                      R"("StatValue":5000,"Position":2}])");
    }

    // A data file as the bundle's are, packed under the key.
    static std::string packedFile(const std::string& json, const std::string& name, const Bytes& key) {
        const std::vector<uint8_t> packed = datapack::packDataFile(Bytes(json.begin(), json.end()), name, key);
        return std::string(packed.begin(), packed.end());
    }
    static std::string packArchive(const Bytes& dataKey) {
        const std::string level = PACK_LEVEL;
        const std::vector<uint8_t> pack = datapack::cloudPack(
            {{"levels/demo3.json", datapack::packDataFile(Bytes(level.begin(), level.end()), "demo3.json", dataKey)}},
            "demoPack.7z", "6.6.0", true, dataKey);
        return std::string(pack.begin(), pack.end());
    }
    // The pack's manifest (under manifestKey), the version notice and the pack (under the bundle's data
    // key), its archive served as packFile says.
    void servePack(const Bytes& dataKey, const Bytes& manifestKey, nbx::test::ServedFile packFile = {}) {
        assets.add("cloudManifest.json", packedFile(PACK_MANIFEST, "cloudManifest.json", manifestKey));
        assets.add("versionMeta.json", packedFile(VERSION_NOTICE, "versionMeta.json", dataKey));
        assets.add("demoPack.7z", packArchive(dataKey), std::move(packFile));
    }

    // The shelf's catalog, two titles on a 400 x 300 background with a 40 x 100 handle, and its
    // artwork under /promo/, delivered as the content of the promo placement. The catalog's text.
    std::string serveShelf() {
        ServedFiles served{backend};
        const auto catalog = veltrashelf::test::FixtureCatalog::standard(served, 2, "/promo/");
        const std::string text = catalog.document().toString();
        backend.addFile("/promo/catalog.json", text);
        ads.setPlacement(SHELF_PLACEMENT, util::JSON::fromMap({{"type", "ad"},
                                                               {"adType", "banner"},
                                                               {"contentType", "image"},
                                                               {"content", served.url("/promo/catalog.json")},
                                                               {"adId", "ad-promo"},
                                                               {"linkId", "link-promo"}})
                                              .toString(false));
        return text;
    }

    nbx::test::FakeBackend backend;
    nbx::test::PlayFabService playFab;
    nbx::test::PaymentBrokerService broker{backend};
    nbx::test::WalletService wallet{backend};
    // The ads service's start-up calls, and the placements a run names.
    nbx::test::AdsService ads{backend};
    // The content the asset service lists, none unless a run adds it; its files come from their own server.
    nbx::test::FileServer files;
    nbx::test::AssetService assets{backend, files, CLIENT_ID};

private:
    // The catalog's files as the backend serves them, for the catalog writer.
    struct ServedFiles {
        nbx::test::FakeBackend& backend;
        void put(const std::string& path, const veltrashelf::test::Bytes& bytes) {
            backend.addFile(path, std::string(bytes.begin(), bytes.end()));
        }
        std::string url(const std::string& path) const { return backend.base() + path; }
    };
};

} // namespace demo_test
