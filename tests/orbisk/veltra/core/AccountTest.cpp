/*
 * Checks that the account id is created once, kept in the registry and replaced on demand. The
 * tests call getAccountUUID and resetAccountUUID, then read the registry tree directly to see
 * which node holds the value. The same id is first written under both id/accountUUID and
 * kestra/installationID, and from then on the id node alone decides the answer.
 */
#include "RegistryRoots.h"
#include "util/RegistryAccessor.h"
#include "veltra/core/Utils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nbx::test {
namespace {

class AccountTest : public RegistryRoots {
protected:
    static void store(const std::string& key, const util::JSON& value) {
        util::RegistryAccessor accessor;
        accessor.getRegistry()[key] = value;
    }
};

TEST_F(AccountTest, FirstTheInstallationIdThenKept) {
    const std::string id = getAccountUUID();
    EXPECT_EQ(id.size(), 36u);
    const util::JSON saved = registry();
    EXPECT_EQ(saved.at("id").at("accountUUID").getString(), id);
    EXPECT_EQ(saved.at("kestra").at("installationID").getString(), id);
    // With the kestra node emptied, an equal id can only come from id/accountUUID.
    store("kestra", util::JSON(util::JSON::Object));
    EXPECT_EQ(getAccountUUID(), id);
}

TEST_F(AccountTest, ResetStoresANewUUID) {
    const std::string first = getAccountUUID();
    resetAccountUUID();
    const std::string second = getAccountUUID();
    EXPECT_NE(second, first);
    EXPECT_EQ(second.size(), 36u);
    EXPECT_EQ(registry().at("id").at("accountUUID").getString(), second);
    // A reset replaces only the account id; installationID still holds the first value.
    EXPECT_EQ(registry().at("kestra").at("installationID").getString(), first);
}

TEST_F(AccountTest, ValuesOfOtherTypesAreReplaced) {
    const util::JSON values[] = {util::JSON(12), util::JSON(true), util::JSON(util::JSON::Array),
                                 util::JSON()};
    for (const auto& value : values) {
        util::JSON node(util::JSON::Object);
        node["accountUUID"] = value;
        // The sibling member shows that only accountUUID is replaced while the id node itself
        // survives.
        node["other"] = "kept";
        store("id", node);
        const std::string id = getAccountUUID();
        EXPECT_EQ(id.size(), 36u) << value.toString();
        EXPECT_EQ(registry().at("id").at("other").getString(), "kept");
    }
    for (const auto& node : {util::JSON("text"), util::JSON(3), util::JSON(util::JSON::Array)}) {
        store("id", node);
        EXPECT_EQ(getAccountUUID().size(), 36u) << node.toString();
        // The call above has already repaired the node, so the bad value is stored again to make
        // resetAccountUUID meet it too.
        store("id", node);
        resetAccountUUID();
        EXPECT_EQ(registry().at("id").at("accountUUID").getString().size(), 36u);
    }
}

TEST_F(AccountTest, ThreadsSeeOneAccount) {
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (auto& id : ids)
        threads.emplace_back([&id] { id = getAccountUUID(); });
    for (auto& t : threads)
        t.join();
    // Eight equal ids collapse to one set element; a thread that generated its own would make it
    // two or more.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
    EXPECT_EQ(registry().at("id").at("accountUUID").getString(), ids.front());
}

} // namespace
} // namespace nbx::test
