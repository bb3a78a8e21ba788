#include "FuzzSupport.h"
#include "util/JSON.h"

#include <string>

// Pretty text indents every line by its depth, so it grows with depth times size: long inputs, which
// may nest deeply, are checked in the compact form only.
constexpr size_t PRETTY_INPUT = 4096;

// Shallow texts and deep ones are read by different means: a text nested this deep inside arrays
// is read by the other one.
constexpr size_t WRAPPING_DEPTH = 80;

// Any text either fails to parse, or parses into a value whose written text, compact and (for short
// inputs) pretty, parses back into the same value, as does the text nested deep inside arrays.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    util::JSON value;
    try {
        value = util::JSON::parse(text, text + size);
    } catch (const lang::Exception&) {
        return 0;
    }
    const std::string compact = value.toString(false);
    const std::string wrapped =
        std::string(WRAPPING_DEPTH, '[').append(text, size).append(std::string(WRAPPING_DEPTH, ']'));
    try {
        const util::JSON outer = util::JSON::parse(wrapped);
        const util::JSON* inner = &outer;
        for (size_t i = 0; i < WRAPPING_DEPTH; ++i)
            inner = &inner->at(size_t(0));
        fuzz::check(inner->toString(false) == compact, "the nested text reads as the same value", compact,
                    inner->toString(false));
    } catch (const lang::Exception& e) {
        fuzz::check(false, "the nested text parses", compact, e.what());
    }
    for (bool pretty : {false, true}) {
        if (pretty && size > PRETTY_INPUT) break;
        const std::string written = value.toString(pretty);
        std::string reread;
        try {
            reread = util::JSON::parse(written).toString(false);
        } catch (const lang::Exception& e) {
            fuzz::check(false, "the written text parses", written, e.what());
        }
        fuzz::check(reread == compact, "the written text reads back as the same value", compact, reread);
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    for (const char* word : {"\\u", "\\ud83d", "\\ude00", "\\u0000", "true", "false", "null", "1e", "E-",
                             "-0.", "\":", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\xff"})
        seeds.word(word);
    seeds.add("object", R"({"a":[1,2.5,-3e7,true,false,null],"b":{"c":"d\u00e9\n\ud83d\ude00"},"":""})");
    seeds.add("array", "[[],{},\"x\",0.1,-0,1E400,123456789012345678901]");
    seeds.add("scalar", " \"\\\\\\/\\b\\f\\r\\t\" ");
    seeds.add("nested", "[[[[[[[[[[{\"k\":[[[[1]]]]}]]]]]]]]]]");
    seeds.add("deep", std::string(30000, '[') + "{\"k\":1}" + std::string(30000, ']'));
}
