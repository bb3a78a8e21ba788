// Text on the screen: clipText of a 10,000-character text at three widths against a greedy breaker over
// precomputed glyph advances, and 100 drawUITextNative tables a frame against 100 direct
// Resources::drawString calls on the headless GL context. Both pairs are checked to give the same lines
// and the same pixels before they are timed.

#include "GLGameLua.h"
#include "HeadlessSheet.h"
#include "game/BitmapFont.h"
#include "game/Resources.h"
#include "gamelua/ScreenDrawing.h"
#include "lang/UTFConverter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using bench::SCREEN;

constexpr size_t TEXT_LENGTH = 10000;
constexpr int TEXTS = 100;
constexpr char32_t FIRST_GLYPH = 33, LAST_GLYPH = 126;
constexpr int COLUMNS = 16, CELL_W = 8, CELL_H = 12, BASELINE = 9;
const char* const FONT = "bench.font";

// Printable ASCII but the space, 4 to 8 pixels wide by code point, on one sheet.
int glyphWidth(char32_t c) {
    return 4 + int(c % 5);
}

std::string fontDocument() {
    std::string chars;
    for (char32_t c = FIRST_GLYPH; c <= LAST_GLYPH; ++c) {
        const int cell = int(c - FIRST_GLYPH);
        chars += std::string(chars.empty() ? "" : ",") + R"({"codePoint": )" + std::to_string(c) +
                 R"(, "x": )" + std::to_string(cell % COLUMNS * CELL_W) + R"(, "y": )" +
                 std::to_string(cell / COLUMNS * CELL_H) + R"(, "width": )" + std::to_string(glyphWidth(c)) +
                 R"(, "height": )" + std::to_string(CELL_H) + R"(, "baseline": )" + std::to_string(BASELINE) +
                 "}";
    }
    // A leading of 18 gives the missing space an advance of 6.
    return R"({"meta": {"type": "font"}, "image": "bench.png", "leading": 18, "tracking": 1, "chars": [)" +
           chars + "]}";
}

// Words of 1 to 12 letters; every 15th hyphenated, every 40th ending its paragraph, every 150th a
// 40-letter word that narrow lines must cut. It ends on a letter.
std::string longText() {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::string text;
    for (int word = 1; text.size() < TEXT_LENGTH; ++word) {
        const uint32_t length = word % 150 == 0 ? 40 : 1 + next(12);
        for (uint32_t i = 0; i < length; ++i)
            text += char((next(2) ? 'a' : 'A') + next(26));
        if (word % 15 == 0)
            text += '-';
        else
            text += word % 40 == 0 ? '\n' : ' ';
    }
    text.resize(TEXT_LENGTH);
    while (!std::isalpha(static_cast<unsigned char>(text.back())))
        text.back() = 'x';
    return text;
}

// The alternative: one greedy pass whose line width grows by each character's precomputed advance and
// the tracking between characters. Breaks as the game's rules do for text without runs of spaces.
struct GreedyBreaker {
    std::array<int, 128> advance{};
    int tracking = 0;

    std::vector<std::string> operator()(const std::string& utf8, int width, int* widest) const {
        const std::u32string s = lang::toUTF32(utf8);
        std::vector<std::string> lines;
        *widest = 0;
        if (width <= 0) {
            lines.emplace_back();
            return lines;
        }
        const size_t n = s.size();
        size_t start = 0, i = 0, fitEnd = 0;
        int64_t w = 0, fitWidth = 0;
        bool fits = false;
        auto emit = [&](size_t end, int64_t lineWidth) {
            lines.push_back(lang::toUTF8(s.substr(start, end - start)));
            *widest = std::max(*widest, int(lineWidth));
        };
        auto restart = [&](size_t at) {
            start = i = at;
            w = 0;
            fits = false;
        };
        auto isSpace = [](char32_t c) { return c == U' ' || c == U'\u200B'; };
        while (i < n) {
            const char32_t c = s[i];
            if (c == U'\n') {
                emit(i, w);
                restart(i + 1);
                continue;
            }
            const int64_t grown = (i == start ? 0 : w + tracking) + (c < 128 ? advance[c] : advance[0]);
            if (isSpace(c)) {
                if (i > start && !isSpace(s[i - 1])) fits = true, fitEnd = i, fitWidth = w;
                w = grown;
                ++i;
                continue;
            }
            if (grown >= width) {
                if (fits) {
                    emit(fitEnd, fitWidth);
                    size_t next = fitEnd;
                    while (next < n && isSpace(s[next]))
                        ++next;
                    restart(next);
                } else {
                    // Nothing fits yet: cut the word, at least one character a line.
                    const size_t end = std::max(i, start + 1);
                    emit(end, i > start ? w : grown);
                    restart(end < n && s[end] == U'\n' ? end + 1 : end);
                }
                continue;
            }
            w = grown;
            ++i;
            if (c == U'-') fits = true, fitEnd = i, fitWidth = w;
        }
        if (start < n) isSpace(s[n - 1]) ? emit(fitEnd, fitWidth) : emit(n, w);
        return lines;
    }
};

// A GameLua on the headless GL context over fresh roots, with a bitmap font of white glyph boxes and
// 100 text tables of the scripts' shape.
struct TextScene : GLGameLua {
    TextScene() : GLGameLua(SCREEN, SCREEN) {
        data->write("fonts/bench.png", common_test::pngOf(COLUMNS * CELL_W, 6 * CELL_H, [](int, int) {
                        return common_test::Pixel{255, 255, 255, 255};
                    }));
        data->write("fonts/bench.font.json", fontDocument());
        font = dynamic_cast<game::BitmapFont*>(res().createBitmapFont("fonts/bench.font.json"));
        res().useFont(FONT);
        run("texts = {}\n"
            "for i = 1, " +
            std::to_string(TEXTS) +
            " do\n"
            "  texts[i] = {visible = true, group = '', font = 'bench.font',"
            " text = 'Score ' .. i * 137, x = (i % 5) * 100 + 4,"
            " y = math.floor(i / 5) * 24 + 4, scaleX = 1, scaleY = 1,"
            " hanchor = 'LEFT', vanchor = 'TOP'}\n"
            "end\n"
            "function gamelua.drawTexts()\n"
            "  for i = 1, #texts do gamelua.drawUITextNative(texts[i], 0, 0) end\n"
            "end\n");
        for (int i = 1; i <= TEXTS; ++i)
            direct.push_back(
                {"Score " + std::to_string(i * 137), float(i % 5 * 100 + 4), float(i / 5 * 24 + 4)});
    }

    game::Resources& res() { return resources->getResources(); }

    // The advances the font measures one character at a time; index 0 stands for what it lacks.
    GreedyBreaker breaker() const {
        GreedyBreaker b;
        for (char32_t c = 0; c < 128; ++c)
            b.advance[c] = font->getStringWidth(lang::toUTF8(std::u32string(1, c == 0 ? U' ' : c)), 0,
                                                game::IFont::WHOLE_TEXT);
        b.tracking = font->getTracking();
        return b;
    }

    std::vector<std::string> clippedLines() const {
        std::vector<std::string> lines;
        const lua::LuaTable list = game->clippedText.getTable("lines");
        for (int i = 1; list.getType(i) == LUA_TSTRING; ++i)
            lines.push_back(list.get<std::string>(i));
        return lines;
    }

    // The scripts' frame (true) or the direct calls (false), presented and finished.
    void frame(bool tables) {
        context->clear(0xFF000000, true, true, false);
        if (tables) {
            game->callFunction("drawTexts");
        } else {
            res().useFont(FONT);
            for (const Text& t : direct)
                res().drawString("", t.text, game::Anchor{}, t.x, t.y);
        }
        context->present();
        gr::gles2::gl().Finish();
    }

    std::vector<uint8_t> pixels() const {
        std::vector<uint8_t> rgba(size_t(SCREEN) * SCREEN * 4);
        gr::gles2::gl().ReadPixels(0, 0, SCREEN, SCREEN, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    struct Text {
        std::string text;
        float x, y;
    };

    game::BitmapFont* font = nullptr;
    std::vector<Text> direct;
};

const std::string& text() {
    static const std::string t = longText();
    return t;
}

void BM_ClipText(benchmark::State& bench) {
    TextScene scene;
    const float width = float(bench.range(0));
    scene.game->screenDrawing->clipText("", text(), width);
    int widest = 0;
    const std::vector<std::string> expected = scene.breaker()(text(), int(width), &widest);
    if (scene.clippedLines() != expected || scene.game->clippedText.get<int>("widestLine") != widest) {
        bench.SkipWithError("the greedy breaker's lines differ from clipText's");
        return;
    }
    for (auto _ : bench)
        scene.game->screenDrawing->clipText("", text(), width);
    bench.counters["lines"] = double(expected.size());
}

void BM_GreedyBreaker(benchmark::State& bench) {
    TextScene scene;
    const GreedyBreaker breaker = scene.breaker();
    const int width = int(bench.range(0));
    int widest = 0;
    size_t lines = 0;
    for (auto _ : bench) {
        std::vector<std::string> broken = breaker(text(), width, &widest);
        lines = broken.size();
        benchmark::DoNotOptimize(broken.data());
    }
    bench.counters["lines"] = double(lines);
}

BENCHMARK(BM_ClipText)->Arg(80)->Arg(320)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GreedyBreaker)->Arg(80)->Arg(320)->Arg(1280)->Unit(benchmark::kMicrosecond);

// Both frames draw the same pixels; the first frame of each loads effects and grows buffers untimed.
void drawFrames(benchmark::State& bench, bool tables) {
    TextScene scene;
    scene.frame(!tables);
    const std::vector<uint8_t> other = scene.pixels();
    scene.frame(tables);
    // On the opaque black background only the alpha channel is 255 where nothing was drawn.
    const bool lit = std::count(other.begin(), other.end(), uint8_t(255)) > SCREEN * SCREEN;
    if (scene.pixels() != other || !lit) {
        bench.SkipWithError("the text tables and the direct calls draw different pixels, or none");
        return;
    }
    for (auto _ : bench)
        scene.frame(tables);
    ::bench::reportFrameTime(bench);
}

void BM_DrawUITextNative100_GL(benchmark::State& bench) {
    drawFrames(bench, true);
}
void BM_DirectDrawString100_GL(benchmark::State& bench) {
    drawFrames(bench, false);
}

// llvmpipe draws on its own threads: wall time is the frame time.
BENCHMARK(BM_DrawUITextNative100_GL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectDrawString100_GL)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
