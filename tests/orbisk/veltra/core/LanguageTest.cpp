/*
 * Checks how a backend language code picks a bundle's text table, and how the preferred languages
 * are found. The fixture writes tables into a temporary bundle, setLanguage() selects the matching
 * one, and localizedString() answers from it or gives the caller's fallback. The language and the
 * source of preferred languages outlive a test, so the fixture resets both afterwards.
 */
#include "veltra/core/Language.h"
#include "kestra/io/TempRoots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace nbx::test {
namespace {

// A bundle root of its own and preferred languages the test chooses.
class LanguageTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        // Reads preferred through this at each call, so a test may change the list later. TearDown
        // has to remove the function before the fixture is gone.
        setPreferredLanguages([this] { return preferred; });
    }
    void TearDown() override {
        setPreferredLanguages(nullptr);
        setLanguage("en");
        TempRoots::TearDown();
    }
    void writeTable(const std::string& language, const std::string& json) {
        writeFile(bundle + "quarldata/" + language + ".lproj/Localizable.json", json);
    }

    std::vector<std::string> preferred{"de_AT", "en"};
};

TEST_F(LanguageTest, BackendCodesSelectTheDeviceBundles) {
    const struct {
        const char* code;
        const char* bundle;
    } cases[] = {
        {"zh_TW", "zh-Hant"}, {"zh_CN", "zh-Hans"}, {"pt_BR", "pt"}, {"fr", "fr"}, {"de_AT", "de_AT"}};
    // Each table's title is its own bundle name, so the text shows which table was used: zh_TW
    // must answer "zh-Hant", while getLanguage() keeps the backend code.
    for (const auto& c : cases)
        writeTable(c.bundle, std::string(R"({"title": ")") + c.bundle + "\"}");
    for (const auto& c : cases) {
        setLanguage(c.code);
        EXPECT_EQ(getLanguage(), c.code);
        EXPECT_EQ(localizedString("title", "fallback"), c.bundle) << c.code;
        EXPECT_EQ(localizedString("missing", "fallback"), "fallback") << c.code;
    }
}

TEST_F(LanguageTest, AutoTakesTheFirstPreferredLanguage) {
    writeTable("zh-Hant", R"({"title": "標題"})");
    preferred = {"zh-Hant", "en"};
    for (const char* code : {"auto", ""}) {
        // Moves away from the last result, so the empty code cannot pass on what "auto" left
        // behind.
        setLanguage("fr");
        setLanguage(code);
        EXPECT_EQ(getLanguage(), "zh_TW") << code;
        EXPECT_EQ(localizedString("title", "Title"), "標題") << code;
    }
}

TEST_F(LanguageTest, NoBundleGivesTheFallback) {
    writeTable("de", R"({"title": "Titel"})");
    setLanguage("de");
    ASSERT_EQ(localizedString("title", "Title"), "Titel");
    // The table of "de" was in use just before and must not answer for a language without a
    // bundle.
    setLanguage("xx");
    EXPECT_EQ(getLanguage(), "xx");
    EXPECT_EQ(localizedString("title", "Title"), "Title");
}

TEST_F(LanguageTest, MalformedTablesGiveTheFallbackTexts) {
    // The zero byte row gives its length, 15, because a plain literal would end at the zero.
    const struct {
        const char* name;
        std::string json;
        const char* title;
    } cases[] = {
        {"empty", "", "T"},
        {"truncated", R"({"title": "Tit)", "T"},
        {"unclosed", R"({"title": "Titel")", "T"},
        {"not json", "title = Titel", "T"},
        {"array", R"(["title", "Titel"])", "T"},
        {"string", R"("Titel")", "T"},
        {"number", "12", "T"},
        {"null", "null", "T"},
        {"number text", R"({"title": 5})", "T"},
        {"null text", R"({"title": null})", "T"},
        {"object text", R"({"title": {"text": "Titel"}})", "T"},
        {"array text", R"({"title": ["Titel"]})", "T"},
        {"bad byte", "{\"title\": \"Ti\xff\"", "T"},
        {"zero byte", std::string("{\"title\"\0: \"x\"}", 15), "T"},
        {"wrong type beside a good one", R"({"other": 1, "title": "Titel"})", "Titel"},
    };
    for (const auto& c : cases) {
        writeTable("de", c.json);
        // The code is "de" in every row, so setting the same language again must still pick up the
        // new table.
        setLanguage("de");
        EXPECT_EQ(localizedString("title", "T"), c.title) << c.name;
    }
}

TEST_F(LanguageTest, BundleFolderWithoutAReadableTable) {
    std::filesystem::create_directories(bundle + "quarldata/nl.lproj/Localizable.json");
    std::filesystem::create_directories(bundle + "quarldata/sv.lproj");
    for (const char* code : {"nl", "sv"}) {
        setLanguage(code);
        EXPECT_EQ(localizedString("title", "T"), "T") << code;
    }
}

// Sets or clears environment variables for one test and puts back what was there.
class Environment {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // Copied at once, since setenv may overwrite the text getenv points to. wasSet tells an
        // unset variable from an empty one.
        m_saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        // Backwards, so a name set twice ends with the value it had first.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->wasSet)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name, value;
        bool wasSet;
    };
    std::vector<Saved> m_saved;
};

TEST(PreferredLanguagesTest, FromTheEnvironment) {
    setPreferredLanguages(nullptr);
    // LANGUAGE wins over LANG when it is not empty. It is split at colons, empty parts are dropped
    // and the encoding is cut, so "fr_CA:de::en_GB.UTF-8" gives fr_CA, de and en_GB; C and POSIX
    // turn into en.
    const struct {
        const char* language;
        const char* lang;
        std::vector<std::string> expected;
    } cases[] = {
        {"fr_CA:de::en_GB.UTF-8", "it_IT.UTF-8", {"fr_CA", "de", "en_GB"}},
        {nullptr, "it_IT.UTF-8@euro", {"it_IT"}},
        {"", "pt_BR", {"pt_BR"}},
        {nullptr, "C.UTF-8", {"en"}},
        {"POSIX", nullptr, {"en"}},
    };
    for (const auto& c : cases) {
        Environment environment;
        environment.set("LANGUAGE", c.language);
        environment.set("LANG", c.lang);
        EXPECT_EQ(getPreferredLanguages(), c.expected) << (c.language ? c.language : "(unset)");
    }
}

} // namespace
} // namespace nbx::test
