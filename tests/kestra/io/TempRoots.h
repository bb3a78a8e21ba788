/*
 * A test fixture that gives each test its own temporary folder tree, points the io roots into it,
 * and on teardown deletes it and sets the roots to fixed values, with helpers for files and
 * exception texts.
 */
#pragma once

#include "io/Roots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh folder per test holding the bundle, app data and cache roots.
class TempRoots : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kestra-io-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so tmpl holds the real folder name from here
        // on.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl + "/";
        bundle = dir + "bundle/";
        appData = dir + "appdata/";
        cache = dir + "cache/";
        std::filesystem::create_directories(bundle);
        std::filesystem::create_directories(appData);
        io::setBundleRoot(bundle);
        io::setAppDataRoot(appData);
        io::setCacheRoot(cache);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        // The roots are kept outside the fixture object, so without this reset later code would
        // still use the deleted folder.
        io::setBundleRoot(".");
        io::setAppDataRoot(".");
        io::setCacheRoot("");
    }

    static void writeFile(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    // SetUp ends each with a slash, so a file name can be appended directly.
    std::string dir, bundle, appData, cache;
};

// The text of the exception that f throws, of type E.
template <class E = std::exception, class F> std::string thrownText(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "no exception";
}
