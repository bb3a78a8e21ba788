/*
 * Runs arbitrary Lua source against a fresh resource manager. For each input the entry point makes
 * a limited Lua state, binds a LuaResources to it, lets prepare fill the manager, and runs the
 * script, ignoring its errors. The recording context and the process-wide settings are made once,
 * while the Lua state and the resources are rebuilt, so scripts do not see each other's changes to
 * them.
 */
#include "FuzzSupport.h"
#include "LimitedLuaState.h"
#include "game/CompoSprite.h"
#include "game/CompoSpriteSet.h"
#include "game/LuaResources.h"
#include "game/SpriteSheet.h"
#include "io/Roots.h"
#include "kestra/gr/RecordingContext.h"
#include "lang/Exception.h"
#include "pf/Launcher.h"

#include <cstdlib>

// Scripts calling res with any arguments: each call works, or fails with a script or engine error, or
// logs; never a crash. The manager starts with a sheet, a composite made of its sprites and a system font.
namespace {

// Fills the manager directly from C++, so that these names exist before the script's first call.
// The order matters: the composite's parts take sprites out of the sheet, so the sheet has to be
// filled first.
void prepare(game::Resources& resources, gr::test::RecordingContext* context) {
    lang::Ptr<game::SpriteSheet> sheet(new game::SpriteSheet(new gr::test::RecordingImage(context)));
    for (const char* name : {"star", "wing", "65"})
        sheet->createSprite(name, 0, 0, 4, 4, 0, 1.f, 2.f);
    resources.addSpriteSheet("sheet", sheet.ptr());
    lang::Ptr<game::CompoSprite> tree(new game::CompoSprite);
    tree->addPart("star", sheet->getSprite("star"), 0, 0);
    // This part also gets the id "2", and the entries seed addresses it as 'wing#2'. The star part
    // has no id.
    tree->addPart("wing", "2", sheet->getSprite("wing"), {3, 4}, {1, 1}, {1, 1}, 0);
    lang::Ptr<game::CompoSpriteSet> set(new game::CompoSpriteSet);
    set->add("tree", tree.ptr());
    resources.addCompoSpriteSet("set", set.ptr());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lang::Ptr<gr::test::RecordingContext> context = [] {
        io::setBundleRoot(fuzz::scratchFolder());
        // OpenAL Soft reads this variable when it starts, so it is set before any script can open
        // audio. Its null driver needs no sound device.
        setenv("ALSOFT_DRIVERS", "null", 1);
        // No program is started for a URL.
        pf::Launcher::setOpener([](const std::string&) { return false; });
        return lang::Ptr<gr::test::RecordingContext>(new gr::test::RecordingContext);
    }();
    // Declared outside the inner block so that it outlives res, which holds on to the state by
    // pointer and is destroyed at the end of that block.
    fuzz::LimitedLuaState lua;
    {
        lang::Ptr<game::LuaResources> res(new game::LuaResources(&lua.state(), context.ptr()));
        prepare(res->getResources(), context.ptr());
        // Anything derived from std::exception counts as a failed script; another type would leave
        // the entry point and end the run.
        try {
            lua.run(std::string_view(reinterpret_cast<const char*>(data), size));
        } catch (const std::exception&) {
        }
        // The context is shared by all inputs, so recorded blits would otherwise pile up.
        context->blits.clear();
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    addLuaWords(seeds);
    // Besides the functions of res, the list has names that prepare creates, so that mutated calls
    // can reach real sprites and composites.
    for (const char* word : {"res",
                             "drawSprite",
                             "drawCompoSprite",
                             "getCompoSpriteEntry",
                             "setCompoSpriteEntry",
                             "getCompoSpriteData",
                             "getCompoSpriteBounds",
                             "getSpriteBounds",
                             "createSystemFont",
                             "createSystemFontWithStroke",
                             "drawString",
                             "playAudio",
                             "stopAudio",
                             "openURL",
                             "setClipRect",
                             "releaseSpriteSheet",
                             "createCompositeAudio",
                             "tree",
                             "wing#2",
                             "star"})
        seeds.word(word);
    // Uses both call forms: the colon passes res itself as an extra first argument, the dot does
    // not. No sprite is called 'none', so the last call covers a failed lookup.
    seeds.add("draws", "res.drawSprite('star', 1, 2) res:drawSprite('65', 1, 2, 'RIGHT', 'BOTTOM', 3, 4) "
                       "res.drawCompoSprite('tree', 0, 0) res.drawSprite('none', 1, 2)");
    // The field x is given as a string and flipX as a number, to cover loosely typed values.
    seeds.add("entries",
              "local e = res.getCompoSpriteEntry('tree', 1) res.setCompoSpriteEntry('tree', 'star', "
              "{name = 'wing#2', x = '3', flipX = 1, visible = false}) "
              "return res.getCompoSpriteData('tree'), res.getCompoSpriteBounds('tree')");
    // The doubled backslashes leave the escapes to Lua, which turns \195\169 into the two bytes of
    // one UTF-8 character and \n into a line break.
    seeds.add("fonts",
              "res.createSystemFontWithStroke('f', 'DejaVuSans', 12, 255, 9, 8, 7, 0, 2, 255, 0, 0, 0) "
              "res.useFont('f') res.drawString('', 'h\\195\\169llo\\nx', 3, 4, 'BASELINE', 'HCENTER') "
              "return res.getStringWidth('abc'), res.getFontHeight()");
    // No sound called 'x' is prepared, so stopAudio gets whatever playAudio answers for an unknown
    // name.
    seeds.add("audio",
              "res.createAudioOutput(2, 16, 44100) res.startAudioOutput() local h = res.playAudio('x', 1) "
              "res.stopAudio(h) res.setTrackVolume(0.5, 9) res.createCompositeAudio('c', {'x', 1})");
    // Releases the sheet while the composite 'tree' still has parts made from its sprites. The URL
    // goes to the opener set above, which starts nothing.
    seeds.add("misc",
              "res.setClipRect(1, 2, 3, 4) res.openURL('http://x') res.releaseSpriteSheet('sheet', true) "
              "res.createSpriteSheet('a/b.dat', true) return res.getClipRect(), res.getLocale()");
}
