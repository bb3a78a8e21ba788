// The base library's load, loadstring, loadfile and dofile, except that they refuse precompiled
// chunks: the core runs bytecode unverified, so no script may hand it any.
#include "Libraries.h"
#include "lua/NativeGuard.h"

#include <lua.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace lua::detail {

const char* const PRECOMPILED_REFUSAL = "precompiled chunks are not accepted";

namespace {

const char SIGNATURE[] = LUA_SIGNATURE;
constexpr size_t SIGNATURE_LENGTH = sizeof(SIGNATURE) - 1;

// Looks at the first bytes of another reader's chunk and ends the chunk at once when they are the
// signature of precompiled code, so that nothing of it reaches the core.
struct SignatureCheck {
    lua_Reader inner;
    void* data;
    char head[SIGNATURE_LENGTH];
    size_t headLength = 0;
    bool started = false;
    bool refused = false;
    bool ended = false;
    // What is left of the piece the head was taken from; the inner reader keeps it valid.
    const char* rest = nullptr;
    size_t restLength = 0;

    SignatureCheck(lua_Reader inner, void* data) : inner(inner), data(data) {}

    static const char* read(lua_State* L, void* data, size_t* size) {
        auto* self = static_cast<SignatureCheck*>(data);
        *size = 0;
        if (self->refused) return nullptr;
        if (!self->started) {
            self->started = true;
            self->readHead(L);
            if (isPrecompiled(self->head, self->headLength)) {
                self->refused = true;
                return nullptr;
            }
            if (self->headLength) {
                *size = self->headLength;
                return self->head;
            }
        }
        if (self->rest) {
            *size = self->restLength;
            return std::exchange(self->rest, nullptr);
        }
        return self->ended ? nullptr : self->inner(L, self->data, size);
    }

    void readHead(lua_State* L) {
        while (headLength < SIGNATURE_LENGTH) {
            size_t length = 0;
            const char* piece = inner(L, data, &length);
            if (!piece || length == 0) {
                ended = true;
                return;
            }
            const size_t taken = std::min(length, SIGNATURE_LENGTH - headLength);
            std::memcpy(head + headLength, piece, taken);
            headLength += taken;
            if (taken < length) {
                rest = piece + taken;
                restLength = length - taken;
            }
        }
    }
};

// lua_load through the signature check; a refused chunk fails like a chunk that does not compile,
// with the chunk's name shown as the core shows it.
int loadChecked(lua_State* L, lua_Reader reader, void* data, const char* chunkName) {
    SignatureCheck check(reader, data);
    int status = lua_load(L, &SignatureCheck::read, &check, chunkName);
    if (!check.refused) return status;
    if (status == 0) {
        // What compiled is an empty function; the name comes from it, and it goes.
        lua_Debug info;
        lua_getinfo(L, ">S", &info);
        lua_pushfstring(L, "%s: %s", info.short_src, PRECOMPILED_REFUSAL);
    } else {
        lua_pop(L, 1);
        lua_pushstring(L, PRECOMPILED_REFUSAL);
    }
    return LUA_ERRSYNTAX;
}

struct StringReader {
    const char* bytes;
    size_t length;

    static const char* read(lua_State*, void* data, size_t* size) {
        auto* self = static_cast<StringReader*>(data);
        *size = std::exchange(self->length, 0);
        return *size ? self->bytes : nullptr;
    }
};

// Calls the function at stack position 1 for each piece; position 3 keeps the last piece alive.
const char* functionReader(lua_State* L, void*, size_t* size) {
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    lua_replace(L, 3);
    return lua_tolstring(L, 3, size);
}

struct FileReader {
    FILE* file = stdin;
    // The skipped first line of a script file is handed out as a line break, so lines keep their numbers.
    bool extraLine = false;
    char buffer[LUAL_BUFFERSIZE];

    static const char* read(lua_State*, void* data, size_t* size) {
        auto* self = static_cast<FileReader*>(data);
        if (self->extraLine) {
            self->extraLine = false;
            *size = 1;
            return "\n";
        }
        *size = std::feof(self->file) ? 0 : std::fread(self->buffer, 1, sizeof self->buffer, self->file);
        return *size ? self->buffer : nullptr;
    }
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

int fileError(lua_State* L, const char* what, int nameIndex) {
    const char* reason = std::strerror(errno);
    lua_pushfstring(L, "cannot %s %s: %s", what, lua_tostring(L, nameIndex) + 1, reason);
    lua_remove(L, nameIndex);
    return LUA_ERRFILE;
}

// A file (or standard input for no name) as a chunk named "@name"; pushes the function or the error.
int loadFile(lua_State* L, const char* fileName) {
    const int nameIndex = lua_gettop(L) + 1;
    FileReader reader;
    std::unique_ptr<FILE, FileCloser> closer;
    if (fileName) {
        lua_pushfstring(L, "@%s", fileName);
        reader.file = std::fopen(fileName, "rb");
        if (!reader.file) return fileError(L, "open", nameIndex);
        closer.reset(reader.file);
    } else {
        lua_pushliteral(L, "=stdin");
    }
    int c = std::getc(reader.file);
    if (c == '#') {
        reader.extraLine = true;
        while ((c = std::getc(reader.file)) != EOF && c != '\n') {
        }
        if (c == '\n') c = std::getc(reader.file);
    }
    // Precompiled code after a first line starts at once, so the check sees its signature.
    if (c == SIGNATURE[0]) reader.extraLine = false;
    std::ungetc(c, reader.file);
    int status = loadChecked(L, &FileReader::read, &reader, lua_tostring(L, -1));
    if (std::ferror(reader.file)) {
        lua_settop(L, nameIndex);
        return fileError(L, "read", nameIndex);
    }
    lua_remove(L, nameIndex);
    return status;
}

// The function, or nil and the message.
int loadResult(lua_State* L, int status) {
    if (status == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int loadString(lua_State* L) {
    size_t length = 0;
    const char* bytes = luaL_checklstring(L, 1, &length);
    const char* chunkName = luaL_optstring(L, 2, bytes);
    StringReader reader{bytes, length};
    return loadResult(L, loadChecked(L, &StringReader::read, &reader, chunkName));
}

int load(lua_State* L) {
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);
    return loadResult(L, loadChecked(L, &functionReader, nullptr, chunkName));
}

int loadFileFunction(lua_State* L) {
    return loadResult(L, loadFile(L, luaL_optstring(L, 1, nullptr)));
}

int doFile(lua_State* L) {
    const char* fileName = luaL_optstring(L, 1, nullptr);
    const int top = lua_gettop(L);
    if (loadFile(L, fileName) != 0) lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - top;
}

} // namespace

bool isPrecompiled(const char* bytes, size_t length) {
    return length >= SIGNATURE_LENGTH && std::memcmp(bytes, SIGNATURE, SIGNATURE_LENGTH) == 0;
}

void replaceLoaders(lua_State* L) {
    const luaL_Reg loaders[] = {
        {"load", &guarded<&load>},
        {"loadstring", &guarded<&loadString>},
        {"loadfile", &guarded<&loadFileFunction>},
        {"dofile", &guarded<&doFile>},
    };
    for (const luaL_Reg& loader : loaders) {
        lua_pushcfunction(L, loader.func);
        lua_setfield(L, LUA_GLOBALSINDEX, loader.name);
    }
}

} // namespace lua::detail
