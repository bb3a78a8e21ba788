/*
 * Writes the call stack of a Lua state as text: a list of frames, then the functions and local
 * slots of the script part. stackTrace gathers the frames, computes their stack offsets and prints
 * them; dumpFrame and dumpStackValue print the values and follow nested tables to a fixed depth.
 * Script functions are identified by a hash that hashFunction takes over the output of lua_dump.
 * The helpers append to one shared string and pop what they push.
 */
#include "lua/StackTrace.h"

#include "Libraries.h"

#include "lang/MurmurHash.h"

#include "lua/LuaState.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lua {

namespace {

// Marks frames and function values of native code.
const char* const NATIVE_LABEL = "C";
const std::string STARS = std::string(40, '*') + "\n";

// lua_dump delivers its output in pieces, and returning 0 asks it to go on.
int collectDump(lua_State*, const void* bytes, size_t size, void* data) {
    auto* out = static_cast<std::vector<unsigned char>*>(data);
    const auto* begin = static_cast<const unsigned char*>(bytes);
    out->insert(out->end(), begin, begin + size);
    return 0;
}

// Walks the core's dump of one function (header, then the function's own record) up to its
// constants; nested functions follow those and are not read.
class DumpReader {
public:
    explicit DumpReader(const std::vector<unsigned char>& bytes) : bytes(bytes) {}

    bool header() {
        // The expected bytes use this build's type sizes, so a match means that the later reads of
        // int, size_t and lua_Number have the right width.
        static const unsigned char expected[] = {
            0x1b, 'L', 'u', 'a', 0x51, 0, 1, sizeof(int), sizeof(size_t), 4, sizeof(lua_Number), 0};
        return take(sizeof expected) && std::memcmp(bytes.data(), expected, sizeof expected) == 0;
    }
    // Returns the start of the next count bytes and moves past them, or returns null without
    // moving. Comparing with the bytes left, rather than adding count to position, keeps a huge
    // length from overflowing.
    const unsigned char* take(size_t count) {
        if (bytes.size() - position < count) return nullptr;
        position += count;
        return bytes.data() + position - count;
    }
    bool readInt(int& value) { return read(value); }
    bool readSize(size_t& value) { return read(value); }
    bool skipString() {
        size_t length;
        return readSize(length) && take(length);
    }

private:
    template <class T> bool read(T& value) {
        const unsigned char* p = take(sizeof(T));
        // Values can lie unaligned in the dump, so they are copied out instead of read through a
        // cast pointer.
        if (p) std::memcpy(&value, p, sizeof(T));
        return p != nullptr;
    }

    const std::vector<unsigned char>& bytes;
    size_t position = 0;
};

// Hashes the code, the constants and the two line numbers in turn, each step seeded with the hash
// so far, so their order matters. The source name is skipped: the same function loaded under
// another chunk name hashes alike, but one moved to other lines does not. Nil constants add
// nothing, and a dump that cannot be read to the end of its constants gives 0.
uint32_t hashDump(const std::vector<unsigned char>& bytes, uint32_t seed) {
    DumpReader reader(bytes);
    int lineDefined, lastLine, codeSize, constantCount;
    if (!reader.header() || !reader.skipString() || !reader.readInt(lineDefined) ||
        !reader.readInt(lastLine) || !reader.take(4) || !reader.readInt(codeSize) || codeSize < 0)
        return 0;
    const unsigned char* code = reader.take(size_t(codeSize) * 4);
    if (!code) return 0;
    uint32_t h = lang::murmurHash3(code, size_t(codeSize) * 4, seed);
    if (!reader.readInt(constantCount)) return 0;
    for (int i = 0; i < constantCount; ++i) {
        const unsigned char* type = reader.take(1);
        if (!type) return 0;
        if (*type == LUA_TBOOLEAN) {
            const unsigned char* flag = reader.take(1);
            if (!flag) return 0;
            int32_t value = *flag;
            h = lang::murmurHash3(&value, 4, h);
        } else if (*type == LUA_TNUMBER) {
            const unsigned char* number = reader.take(sizeof(lua_Number));
            if (!number) return 0;
            h = lang::murmurHash3(number, sizeof(lua_Number), h);
        } else if (*type == LUA_TSTRING) {
            size_t length;
            const unsigned char* text = reader.readSize(length) ? reader.take(length) : nullptr;
            if (!text) return 0;
            // The dump counts the terminating zero.
            h = lang::murmurHash3(text, length ? length - 1 : 0, h);
        } else if (*type != LUA_TNIL) {
            return 0;
        }
    }
    int32_t lines[2] = {lineDefined, lastLine};
    h = lang::murmurHash3(&lines[0], 4, h);
    return lang::murmurHash3(&lines[1], 4, h);
}

void appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Adds at most 127 characters per call. vsnprintf returns the length it would have needed, so the
// smaller value is taken to stay inside the buffer: 1e200 printed with %f needs 208 characters and
// is cut to 127.
void appendf(std::string& text, const char* format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) text.append(buffer, std::min(size_t(n), sizeof buffer - 1));
}

// Native functions are shown by address, which may differ between runs; script functions by a hash
// of their content.
void appendFunction(lua_State* L, int index, std::string& text) {
    if (lua_iscfunction(L, index))
        appendf(text, "%s %p", NATIVE_LABEL, reinterpret_cast<void*>(lua_tocfunction(L, index)));
    else
        appendf(text, "Lua %08x", hashFunction(L, index));
}

void appendString(lua_State* L, int index, std::string& text) {
    text += '"';
    // Needs a string at index, as lua_tostring gives null for other types such as tables. The loop
    // ends at the first zero byte.
    for (const char* p = lua_tostring(L, index); *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Short escapes come first; other bytes below 32 or from 128 up are written in hex, so
        // byte 200 becomes \xc8.
        if (const char* escape = detail::shortEscape(c))
            text += escape;
        else if (c < 32 || c >= 128)
            appendf(text, "\\x%02x", c);
        else
            text += char(c);
    }
    text += '"';
}

// The index must be absolute, because the traversal pushes keys and values above the table. The
// depth limit also ends tables that contain themselves: from depth 0, a table and those directly
// inside it are printed, and the next level becomes { ... }.
void appendTable(lua_State* L, int index, std::string& text, int depth) {
    if (depth >= 2 || !lua_checkstack(L, 3)) {
        text += "{ ... }";
        return;
    }
    const std::string indent(size_t(depth + 1) * 2, ' ');
    text += "{\n";
    // The run of keys 1, 2, 3 ... that a traversal yields first stands for the array part.
    lua_Number expected = 1;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        text += indent;
        // The first key out of sequence sets expected to 0, which ends the short form for the rest
        // of the table. Keys arriving as 1, 2, "x", 3 print two bare values, then ["x"] and
        // [3.000000].
        if (expected > 0 && lua_type(L, -2) == LUA_TNUMBER && lua_tonumber(L, -2) == expected) {
            ++expected;
        } else {
            expected = 0;
            text += "[";
            // Printing must not alter the key, or lua_next would lose its place; a number key is
            // read with lua_tonumber, which does not convert the slot.
            dumpStackValue(L, lua_gettop(L) - 1, text, depth + 1);
            text += "] = ";
        }
        dumpStackValue(L, lua_gettop(L), text, depth + 1);
        text += ",\n";
        lua_pop(L, 1);
    }
    text.append(size_t(depth) * 2, ' ');
    text += "}";
}

// The registry is looked up by the thread's address to find its LuaState. A thread with no entry
// gives null and is reported as a coroutine.
bool isMainThread(lua_State* L, lua_State* thread) {
    lua_pushlightuserdata(L, thread);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* owner = static_cast<LuaState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return owner && owner->isMainState();
}

struct Frame {
    lua_Debug info;
    int slots = 0;
};

// Slots of the frame from its base to the next frame (or the top), as the debug interface counts them.
int countSlots(lua_State* L, lua_Debug& info) {
    int n = 0;
    // lua_getlocal pushes a value only when the slot exists, so the call that ends the loop leaves
    // nothing to pop.
    while (lua_getlocal(L, &info, n + 1)) {
        lua_pop(L, 1);
        ++n;
    }
    return n;
}

void dumpFrame(lua_State* L, Frame& frame, std::string& text) {
    // The "f" option pushes the frame's function, which is printed before the slots.
    lua_getinfo(L, "f", &frame.info);
    text += "= ";
    dumpStackValue(L, lua_gettop(L), text, 0);
    text += "\n";
    lua_pop(L, 1);
    for (int i = 1; i <= frame.slots; ++i) {
        if (!lua_getlocal(L, &frame.info, i)) break;
        text += "= ";
        dumpStackValue(L, lua_gettop(L), text, 0);
        text += "\n";
        lua_pop(L, 1);
    }
}

} // namespace

// Gives 0 for anything but a script function, and also when the stack has no free slot. lua_dump
// works on the value on top, hence the pushed copy.
uint32_t hashFunction(lua_State* L, int index, uint32_t seed) {
    if (!lua_isfunction(L, index) || lua_iscfunction(L, index) || !lua_checkstack(L, 1)) return 0;
    lua_pushvalue(L, index);
    std::vector<unsigned char> bytes;
    lua_dump(L, &collectDump, &bytes);
    lua_pop(L, 1);
    return hashDump(bytes, seed);
}

void dumpStackValue(lua_State* L, int index, std::string& text, int depth) {
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        text += "nil";
        break;
    case LUA_TBOOLEAN:
        text += lua_toboolean(L, index) ? "true" : "false";
        break;
    case LUA_TLIGHTUSERDATA:
        appendf(text, "<light userdata: %p>", lua_touserdata(L, index));
        break;
    case LUA_TNUMBER:
        appendf(text, "%f", double(lua_tonumber(L, index)));
        break;
    case LUA_TSTRING:
        appendString(L, index, text);
        break;
    case LUA_TTABLE:
        appendTable(L, index, text, depth);
        break;
    case LUA_TFUNCTION:
        appendFunction(L, index, text);
        break;
    case LUA_TUSERDATA:
        appendf(text, "<userdata: %p>", lua_touserdata(L, index));
        break;
    case LUA_TTHREAD:
        appendf(text, "<thread: %s>", isMainThread(L, lua_tothread(L, index)) ? "main" : "coroutine");
        break;
    default:
        text += "nil";
        break;
    }
}

std::string stackTrace(lua_State* L) {
    std::string text = "\nluasym stack trace:\n" + STARS;
    // Even without stack space the text keeps all three star lines, so its sections stay
    // recognizable.
    if (!lua_checkstack(L, 8)) return text + STARS + STARS;
    std::vector<Frame> frames;
    // Level 0 is the running function, so frames are ordered from innermost to outermost;
    // lua_getstack fails past the last level and ends the loop.
    for (Frame frame; lua_getstack(L, int(frames.size()), &frame.info); frame = Frame()) {
        lua_getinfo(L, "Sl", &frame.info);
        frame.slots = countSlots(L, frame.info);
        frames.push_back(frame);
    }
    // Offsets count from the outermost frame's function: the core's base level is not reachable.
    std::vector<int> bases(frames.size());
    int offset = 0;
    // Goes from the outermost frame inwards, counting one slot for each function plus its own
    // slots. If the outermost frame has 3 slots, its base is 1 and the next one's is 5, printed as
    // offsets 0 and 4.
    for (size_t i = frames.size(); i-- > 0;) {
        bases[i] = offset + 1;
        offset += 1 + frames[i].slots;
    }
    // The frame count stands for "no script frame found", in which case the value dump below is
    // left out.
    size_t innermostScript = frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        lua_getinfo(L, "f", &frames[i].info);
        if (lua_iscfunction(L, -1)) {
            appendf(text, "%s %p 0 0\n", NATIVE_LABEL, reinterpret_cast<void*>(lua_tocfunction(L, -1)));
        } else {
            if (innermostScript == frames.size()) innermostScript = i;
            // Lua reports -1 when the current line is unknown; it is printed as 0.
            int line = frames[i].info.currentline;
            appendf(text, "Lua %08x %u %i\n", hashFunction(L, -1), unsigned(line > 0 ? line : 0),
                    bases[i] - 1);
        }
        lua_pop(L, 1);
    }
    text += STARS;
    // Dumps from the outermost frame down to the innermost script frame, leaving out native frames
    // called from it. With 4 frames and innermostScript at 1, the order is 3, 2, 1.
    for (size_t i = frames.size(); innermostScript < frames.size() && i-- > innermostScript;)
        dumpFrame(L, frames[i], text);
    text += STARS;
    return text;
}

} // namespace lua
