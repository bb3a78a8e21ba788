#include "playfab/Replies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PlayFabReplies, loginRepliesOfOtherShapesGiveNothing) {
    const struct {
        const char* body;
        bool read;
        const char* ticket;
        bool created;
    } cases[] = {
        {R"({"code":200,"data":{"SessionTicket":"t","PlayFabId":"P","NewlyCreated":true}})", true, "t", true},
        {R"({"data":{"PlayFabId":"P","NewlyCreated":"yes"}})", true, "", false},
        {R"({"data":{}})", true, "", false},
        {R"({"data":{"SessionTicket":5}})", false, "", false},
        {R"({"data":{"PlayFabId":null}})", false, "", false},
        {R"({"data":[]})", false, "", false},
        {R"({"data":"x"})", false, "", false},
        {R"({"code":200})", false, "", false},
        {R"([1,2])", false, "", false},
        {R"({"data":{"SessionTicket":"t")", false, "", false},
        {"", false, "", false},
        {"\xFF\xFE", false, "", false},
        {"{\"data\":{\"SessionTicket\":\"t\u0000\"}}", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto login = playfab::readLogin(c.body);
        ASSERT_EQ(login.has_value(), c.read);
        if (!login) continue;
        EXPECT_EQ(login->sessionTicket, c.ticket);
        EXPECT_EQ(login->newlyCreated, c.created);
    }
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(playfab::readLogin(deep));
}

TEST(PlayFabReplies, errorCodesAreNumbers) {
    EXPECT_EQ(playfab::errorCode(R"({"errorCode":1002})"), 1002);
    EXPECT_EQ(playfab::errorCode(R"({"errorCode":1e300})").has_value(), true);
    EXPECT_FALSE(playfab::errorCode(R"({"errorCode":"1002"})"));
    EXPECT_FALSE(playfab::errorCode(R"({"code":401})"));
    EXPECT_FALSE(playfab::errorCode("denied"));
    EXPECT_FALSE(playfab::errorCode("[1002]"));
    EXPECT_EQ(playfab::toInt32(int64_t(1) << 40), 2147483647);
    EXPECT_EQ(playfab::toInt32(-(int64_t(1) << 40)), -2147483647 - 1);
}

} // namespace
