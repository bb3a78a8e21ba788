/*
 * Compares the request bodies built for PlayFab character by character, spacing included, and
 * checks which title id is chosen and how the base address is formed from it.
 */
#include "playfab/Requests.h"
#include "playfab/Settings.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayFabRequests, textsAreEscapedInsideTheirTemplates) {
    EXPECT_EQ(playfab::customIdLoginBody("T", "C", false), R"({"TitleId": "T","CustomId":"C","CreateAccount": "true"})");
    // The last argument is inverted in the body: true asks for no new account, and the answer is
    // sent as text, not as a boolean.
    EXPECT_EQ(playfab::customIdLoginBody("T", "C", true), R"({"TitleId": "T","CustomId":"C","CreateAccount": "false"})");
    EXPECT_EQ(playfab::displayNameBody("a\"b\\c\n\x01"), "{\"DisplayName\": \"a\\\"b\\\\c\\n\\u0001\"}");
    // Text leaving the process is UTF-8: a stray byte becomes U+FFFD, whole characters stay.
    EXPECT_EQ(playfab::jsonText("\xC3\xA9-\xFF"), "\xC3\xA9-\xEF\xBF\xBD");
    EXPECT_EQ(playfab::userDataWriteBody({{"a", "1"}, {"b", ""}}), R"({"Data":{"a":"1","b":""},"Permission":"Public"})");
    EXPECT_EQ(playfab::userDataReadBody({}), R"({"Keys":[]})");
    EXPECT_EQ(playfab::boardPageBody("S", -1, 10), R"({"StatisticName":"S", "StartPosition":-1,"MaxResultsCount":10})");
}

TEST(PlayFabSettings, titleIdsAndBaseUrl) {
    const playfab::Settings& settings = playfab::settings();
    EXPECT_EQ(playfab::chooseTitleId(false, false), settings.developmentTitleId);
    EXPECT_EQ(playfab::chooseTitleId(false, true), settings.developmentTitleId);
    EXPECT_EQ(playfab::chooseTitleId(true, false), settings.releaseTitleId);
    // Only the first flag alone selects the release title; the second flag brings back the
    // development one.
    EXPECT_EQ(playfab::chooseTitleId(true, true), settings.developmentTitleId);
    EXPECT_EQ(playfab::baseUrlOf("AB12"), "https://AB12" + settings.apiDomain);
    EXPECT_NE(settings.developmentTitleId, settings.releaseTitleId);
}

} // namespace
