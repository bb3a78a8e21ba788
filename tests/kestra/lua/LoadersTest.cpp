/*
 * Tests which chunks the script loaders take. Precompiled code has to be refused whether it
 * arrives as a string, through a reader function or from a file, while source text loads and
 * reports errors as usual. SetUp makes a temporary folder and puts a dumped function in the global
 * binary; chunk files are written to that folder and their paths become globals, so scripts name a
 * file by a variable. TearDown removes the folder.
 */
#include "LuaFixture.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The base library's loaders, with a folder for the chunk files they read.
class LoadersTest : public LuaFixture {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters in place, so it needs a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kestra-lua-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
        run("binary = string.dump(function() ran = true end)");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes bytes to a file of the folder and makes its path the global name.
    void file(const char* name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // a script opens the file.
        std::ofstream(dir + name, std::ios::binary) << bytes;
        state.getGlobals()->set(name, dir + name);
    }
    std::string global(const char* name) { return state.getGlobals()->get<std::string>(name); }

    std::string dir;
};

TEST_F(LoadersTest, PrecompiledChunksAreRefusedOnEveryPath) {
    const std::string binary = global("binary");
    file("plain", binary);
    // The loaders skip a first line that starts with #, so here the signature only follows on the
    // second line.
    file("shebang", "#!/usr/bin/env lua\n" + binary);
    // source is the part of the message that names the chunk. Files are matched by the end of
    // their path, as the folder name differs from run to run.
    const struct {
        const char* code;
        const char* source;
    } cases[] = {
        {"f, message = loadstring(binary)", "[string "},
        {"f, message = loadstring(binary, '=saved')", "saved: "},
        {"f, message = load(function() local b = binary binary = nil return b end)", "(load): "},
        // The signature arrives one byte per piece.
        {"local i = 0\n"
         "f, message = load(function() i = i + 1 return i <= #binary and binary:sub(i, i) or nil end, "
         "'=bytes')",
         "bytes: "},
        {"f, message = loadfile(plain)", "plain: "},
        {"f, message = loadfile(shebang)", "shebang: "},
        {"f = pcall(dofile, plain) message = select(2, pcall(dofile, plain))", "plain: "},
    };
    for (const auto& c : cases) {
        // The load case sets binary to nil to end its reader, so the dump is made anew. Clearing
        // the others keeps a result of the previous case from passing for this one.
        run("ran, f, message = nil, nil, nil binary = string.dump(function() ran = true end)");
        run(c.code);
        // The load functions return nil and a message, while dofile raises an error that pcall
        // turns into false; both read as false here.
        EXPECT_FALSE(state.getGlobals()->get<bool>("f")) << c.code;
        EXPECT_THAT(global("message"), HasSubstr(std::string(c.source))) << c.code;
        EXPECT_THAT(global("message"), HasSubstr(": precompiled chunks are not accepted")) << c.code;
        EXPECT_FALSE(state.getGlobals()->get<bool>("ran")) << c.code;
    }
    // Unprotected, dofile's refusal is a script error that reaches the caller.
    EXPECT_THAT([&] { run("dofile(plain)"); }, ::testing::ThrowsMessage<lua::LuaException>(
                                                   HasSubstr("plain: precompiled chunks are not accepted")));
}

TEST_F(LoadersTest, SourceChunksLoadAsBefore) {
    file("source", "#!/usr/bin/env lua\nlocal a, b = ...\nreturn 40 + 2, 'x'\n");
    file("failing", "#!/usr/bin/env lua\n\nerror('boom')\n");
    file("broken", "x = = 1");
    // Pieces are joined before they are read as code, so 'ret' and 'urn ' form one word. A reader
    // that returns nil at once gives an empty chunk, which loads and returns nothing.
    run("assert(loadstring('return 1 + 1')() == 2)\n"
        "local pieces = {'ret', 'urn ', '4', '2'}\n"
        "assert(load(function() return table.remove(pieces, 1) end)() == 42)\n"
        "assert(load(function() return nil end)() == nil)\n"
        "local a, b = dofile(source) assert(a == 42 and b == 'x')\n"
        "assert(loadfile(source)() == 42)\n"
        // The skipped first line still counts, so error lines match the file.
        "local ok, e = pcall(dofile, failing) assert(not ok and e:find(':3: boom'), e)\n"
        "local f, e = loadstring('x = = 1', '=chunk') assert(f == nil and e:find('^chunk:1:'), e)\n"
        "f, e = loadfile(broken) assert(f == nil and e:find('broken:1:'), e)\n"
        "f, e = load(function() return {} end) assert(f == nil and e:find('reader function must return a "
        "string'), e)\n"
        "f, e = loadfile(source .. '.missing') assert(f == nil and e:find('^cannot open .*missing'), e)\n"
        // Chunks that only begin like precompiled code still reach the core, which refuses them.
        "for _, s in ipairs({'\\27', '\\27L', '\\27Lu'}) do\n"
        "  assert(loadstring(s) == nil)\n"
        "  local i = 0 assert(load(function() i = i + 1 return s:sub(i, i) ~= '' and s:sub(i, i) or nil end) "
        "== nil)\n"
        "end\n"
        "f, e = loadstring('\\27Lux' .. string.rep('x', 20)) assert(f == nil and e:find('bad header'), e)\n");
    EXPECT_EQ(state.getTop(), 0);
}

} // namespace
