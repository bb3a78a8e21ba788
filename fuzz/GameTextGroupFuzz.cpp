/*
 * Writes each input to texts.dat, loads it through a fresh TextGroupSet and then queries each
 * language the set lists. The queries run even after a failed load, on whatever languages the set
 * holds by then.
 */
#include "FuzzSupport.h"
#include "game/TextGroupSet.h"
#include "io/Roots.h"
#include "kestra/game/ChunkWriter.h"
#include "lang/Exception.h"

// Text group files of either layout: reading the language list and every language loads or throws an
// engine exception, and a loaded group answers every key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool rooted = [] {
        io::setBundleRoot(fuzz::scratchFolder());
        return true;
    }();
    (void)rooted;
    fuzz::writeFile(fuzz::scratchFolder() + "texts.dat",
                    std::string_view(reinterpret_cast<const char*>(data), size));
    lang::Ptr<game::TextGroupSet> set(new game::TextGroupSet("texts.dat"));
    try {
        // Both calls share one try block, so a bad language list skips loading the languages.
        set->loadLanguageList();
        set->loadLanguage("ALL");
    } catch (const lang::Exception&) {
    }
    for (const std::string& language : set->getLanguages()) {
        // Caught per language, so one that throws does not keep the rest from being checked.
        try {
            game::TextGroup* group = set->getTextGroup(language);
            fuzz::check(group->get("no such key") == "no such key", "a missing key shows itself");
        } catch (const lang::Exception&) {
        }
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using game::test::Writer;
    for (const char* word : {"VO3Z", "TEXT", "LDAT", "LIDS", "TXGP"})
        seeds.word(word);
    Writer sub;
    // Two languages and two ids, then one TXGP chunk per language with two texts each.
    sub.chunk("LDAT", Writer().i16(2).str("en").str("fi").bytes)
        .chunk("LIDS", Writer().i16(2).str("a").str("b").bytes)
        .chunk("TXGP", Writer().str("A").str("B").bytes)
        .chunk("TXGP", Writer().str("AA").str("BB").bytes);
    // The size field also counts the two-byte i16 written after it, hence the 2 added to the chunk
    // bytes.
    const std::string text =
        Writer().raw("TEXT").i32(int32_t(2 + sub.bytes.size())).i16(1).raw(sub.bytes).bytes;
    seeds.add("chunked", game::test::container(text));
    Writer flat;
    flat.i8(0).i32(4).i8(1).str("en").i16(1).str("k").i32(0).str("v");
    seeds.add("flat", flat.bytes);
}
