/*
 * Checks how a texture sheet is put together from the blocks of a stream file, first in memory and
 * then through the handler. makeSheetBuffer gives a 52-byte header and pixels filled with 0x0F,
 * copyStreamFrame lays one block's rows over that fill, and the loading tests read the finished
 * texture back and draw its sprites. The copy tests share CopyFixture, whose members a test may
 * alter between construction and copy(). The loading tests add their blocks to a StreamFile before
 * writeStreamedSheet puts it on disk.
 */
#include "StreamFixture.h"

#include "io/DataInputStream.h"
#include "lang/Exception.h"

#include <gtest/gtest.h>

namespace common_test {
namespace {

using Placement = DynamicHandler::StreamPlacement;

// Lowest byte first, whatever the byte order of the machine. Each byte is widened before its
// shift, since 0x80 or more shifted by 24 would not fit an int.
uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(StreamedSheetBuffer, HeaderThenFill) {
    struct Case {
        const char* format;
        size_t bpp;
        std::array<uint8_t, 4> channels, bits;
    };
    // The _big formats must give the same header as the plain ones, so the header alone does not
    // tell them apart.
    for (const Case& c : {Case{"RGBA8888", 4, {'r', 'g', 'b', 'a'}, {8, 8, 8, 8}},
                          Case{"RGBA8888_big", 4, {'r', 'g', 'b', 'a'}, {8, 8, 8, 8}},
                          Case{"RGBA4444", 2, {'r', 'g', 'b', 'a'}, {4, 4, 4, 4}},
                          Case{"RGB565", 2, {'r', 'g', 'b', 0}, {5, 6, 5, 0}},
                          Case{"RGB565_big", 2, {'r', 'g', 'b', 0}, {5, 6, 5, 0}},
                          Case{"RGBA5551", 2, {'r', 'g', 'b', 'a'}, {5, 5, 5, 1}}}) {
        SCOPED_TRACE(c.format);
        const Bytes b = DynamicHandler::makeSheetBuffer(4, 2, c.format, "s.sheet.json");
        // A wrong size ends the test here, because the reads below index up to byte 51 unchecked.
        // For RGBA4444 the size is 52 + 4 * 2 * 2 = 68.
        ASSERT_EQ(b.size(), 52 + 4 * 2 * c.bpp);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{'P', 'V', 'R', 3}));
        EXPECT_EQ(le32(b, 4), 0u);
        EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 12), Bytes(c.channels.begin(), c.channels.end()));
        EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 16), Bytes(c.bits.begin(), c.bits.end()));
        // The nine words from offset 16 to 51. The height, 2, stands at offset 24, ahead of the
        // width, 4, at offset 28, though the call takes the width first.
        const uint32_t rest[] = {1, 0, 2, 4, 1, 1, 1, 1, 0};
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ(le32(b, 16 + 4 * i), rest[i]) << "offset " << 16 + 4 * i;
        EXPECT_EQ(std::count(b.begin() + 52, b.end(), 0x0F), std::ptrdiff_t(b.size() - 52));
    }
    EXPECT_EQ(thrownText([] { DynamicHandler::makeSheetBuffer(4, 2, "RGB888", "s.sheet.json"); }),
              "Unknown sheet format \"RGB888\" in s.sheet.json");
    for (const auto& [w, h] : {std::pair{0, 2}, {4, -1}, {20000, 1}})
        EXPECT_THROW(DynamicHandler::makeSheetBuffer(w, h, "RGBA8888", "s"), lang::Exception)
            << w << " " << h;
}

// A 6 x 4 RGB565 sheet with one frame "f" at (3, 2) and a 2 x 2 block.
struct CopyFixture {
    // A block with a header of nines and 5 stray bytes goes ahead of the real one, which so starts
    // at 40 + 5 = 45 with its rows at 85. A copy that ignored f.position would read the wrong
    // block. The length is 2 * 2 pixels of 2 bytes, 8 in all.
    explicit CopyFixture(const BlockValues& values, int x = 3, int y = 2) {
        info.width = 6;
        info.height = 4;
        info.format = "RGB565";
        game::SheetFrame& f = info.frames["f"];
        f.x = x;
        f.y = y;
        f.w = f.h = 2;
        f.atlas = 0;
        f.streamWidth = f.streamHeight = 2;
        f.length = 8;
        f.position = file.add({9, 9, 9, 9, 9, 9, 9, 9}, Bytes(5, 0xEE));
        f.position = file.add(values, {1, 2, 3, 4, 5, 6, 7, 8});
        buffer = DynamicHandler::makeSheetBuffer(6, 4, "RGB565", "s");
    }
    // Opens a new stream over file.bytes on each call, so reading starts at byte 0 and sees what a
    // test has done to the bytes. The copy changes buffer and info in place.
    void copy(Placement mode) {
        lang::Ptr<io::InputStream> source =
            new io::ByteArrayInputStream(file.bytes.data(), file.bytes.size());
        io::DataInputStream stream(source);
        DynamicHandler::copyStreamFrame("f", buffer, info, stream, "images/s.stream", mode);
    }
    // The fill with the block's rows at (column, row).
    Bytes expected(int column, int row) const {
        // For (1, 1) the first row starts at 52 + 2 * (6 * 1 + 1) = 66 and holds 1 to 4; the
        // second starts 12 bytes on, at 78, and holds 5 to 8.
        Bytes out = DynamicHandler::makeSheetBuffer(6, 4, "RGB565", "s");
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < 4; ++i)
                out[52 + 2 * (6 * (row + r) + column) + i] = uint8_t(1 + 4 * r + i);
        return out;
    }
    game::SheetInfo info;
    StreamFile file;
    Bytes buffer;
};

TEST(StreamedSheetCopy, BlockGoesToItsPlaceByteForByte) {
    // padX = D + H = 2, padY = A + E = 1; the other values are not used.
    CopyFixture authored({1, 5, 5, 1, 0, 5, 5, 1});
    // Authored placement takes the padding off the frame's corner: (3 - 2, 2 - 1) = (1, 1). The
    // copy also stores the padding it read in the frame's entry.
    authored.copy(Placement::Authored);
    EXPECT_EQ(authored.buffer, authored.expected(1, 1));
    EXPECT_EQ(authored.info.frames["f"].padX, 2);
    EXPECT_EQ(authored.info.frames["f"].padY, 1);

    // Packed placement uses the frame's own corner although the header holds padding. At (4, 2)
    // the block ends exactly on the right and bottom edges, which must still be accepted.
    CopyFixture packed({1, 5, 5, 1, 0, 5, 5, 1}, 4, 2);
    packed.copy(Placement::Packed);
    EXPECT_EQ(packed.buffer, packed.expected(4, 2));

    CopyFixture unpadded({0, 0, 0, 0, 0, 0, 0, 0});
    unpadded.copy(Placement::Authored);
    EXPECT_EQ(unpadded.buffer, unpadded.expected(3, 2));
}

TEST(StreamedSheetCopy, BadBlocksThrowBeforeWriting) {
    struct Case {
        const char* what;
        std::function<void(CopyFixture&)> spoil;
        std::string message;
    };
    // Unspoiled, the block has padX 2 and padY 1 and fits at (1, 1). An x of 7 gives column 5, and
    // 5 + 2 is past 6; a y of 4 gives row 3, and 3 + 2 is past 4; an x of 1 gives column -1. A
    // streamWidth of 100 needs 100 * 2 * 2 = 400 bytes against a length of 8. With length
    // 0x7FFFFFFF, adding the position would overflow an int32_t.
    const std::vector<Case> cases = {
        {"header cut short",
         [](CopyFixture& c) { c.file.bytes.resize(size_t(c.info.frames["f"].position) + 30); },
         "Unexpected end of file"},
        {"rows cut short", [](CopyFixture& c) { c.file.bytes.pop_back(); }, "the file ends inside the block"},
        {"position past the end", [](CopyFixture& c) { c.info.frames["f"].position = 1000; }, ""},
        {"negative position", [](CopyFixture& c) { c.info.frames["f"].position = -4; },
         "position outside the file"},
        {"right of the sheet", [](CopyFixture& c) { c.info.frames["f"].x = 7; }, "falls outside the sheet"},
        {"below the sheet", [](CopyFixture& c) { c.info.frames["f"].y = 4; }, "falls outside the sheet"},
        {"padding left of the sheet", [](CopyFixture& c) { c.info.frames["f"].x = 1; },
         "falls outside the sheet"},
        {"wider than the sheet", [](CopyFixture& c) { c.info.frames["f"].streamWidth = 100; },
         "the block is shorter than its rows"},
        {"huge length", [](CopyFixture& c) { c.info.frames["f"].length = 0x7FFFFFFF; },
         "the file ends inside the block"},
        {"negative size", [](CopyFixture& c) { c.info.frames["f"].streamHeight = -1; },
         "negative block size"},
        {"buffer of another size", [](CopyFixture& c) { c.buffer.resize(60); }, "does not match"},
        {"unknown format", [](CopyFixture& c) { c.info.format = "ETC1"; }, "Unknown sheet format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopyFixture fixture({1, 0, 0, 1, 0, 0, 0, 1});
        c.spoil(fixture);
        // Taken after spoil(), since one case resizes the buffer itself.
        const Bytes before = fixture.buffer;
        const std::string text = thrownText([&] { fixture.copy(Placement::Authored); });
        // An empty message is found in any text, so the position past the end is held only to the
        // check for the frame's name below.
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        if (c.message.find("Unknown") == std::string::npos) {
            EXPECT_NE(text.find("frame f in images/s.stream"), std::string::npos) << text;
        }
        // The checks have to come before the first row is written, or a refused block would leave
        // part of itself in the sheet.
        EXPECT_EQ(fixture.buffer, before);
    }
}

// The group S loads s.sheet.json (RGBA8888, 16 x 8) from the stream file s.stream.
class StreamedSheetTest : public HandlerFixture {
protected:
    // The streamedFrame calls that build the frames argument have filled stream by the time the
    // body runs. The image name goes into the JSON only, while the bytes go to s.stream, so
    // another name gives a sheet without its stream file.
    void writeStreamedSheet(const std::vector<FrameEntry>& frames, const std::string& image = "s.stream") {
        data.writeEncoded("images/hd/s.sheet.json", sheetJSON(image, 16, 8, "RGBA8888", frames));
        data.write("images/hd/s.stream", stream.bytes);
        writeLoadList("hd", R"({"GS": [{"filename": "s.sheet.json", "type": 2}]})");
        makeHandler();
        run(R"(handler.addreq({S = {"GS"}}))");
    }
    StreamFile stream;
};

TEST_F(StreamedSheetTest, BuildsTheSheetFromItsBlocks) {
    // Red covers x 2 to 5 and y 1 to 3. Green's 5 x 4 block starts at (10 - 2, 2 - 1) = (8, 1) and
    // covers x 8 to 12 and y 1 to 4.
    writeStreamedSheet({streamedFrame(stream, "red", 2, 1, 4, 3, RED),
                        // Its block lies two pixels left of and one above the sprite.
                        streamedFrame(stream, "green", 10, 2, 3, 3, GREEN, 2, 1),
                        {"bare", 0, 6, 2, 2},
                        streamedFrame(stream, "hidden", 14, 6, 2, 2, BLUE, 0, 0, -1)});
    handler->load({"S"});
    game::SpriteSheet* s = sheet("s");
    ASSERT_NE(s, nullptr);
    const Bytes rgba = readBack(s->getImage());
    ASSERT_EQ(rgba.size(), 16u * 8 * 4);
    EXPECT_EQ(handler->totalMemory(), 16 * 8 * 4) << "measured around the build";
    EXPECT_EQ(texel(rgba, 16, 2, 1), RED);
    EXPECT_EQ(texel(rgba, 16, 5, 3), RED);
    EXPECT_EQ(texel(rgba, 16, 8, 1), GREEN);
    EXPECT_EQ(texel(rgba, 16, 10, 3), GREEN);
    EXPECT_EQ(texel(rgba, 16, 12, 4), GREEN);
    // This texel and the next lie just right and just left of green's block, where a block one
    // column off would show.
    EXPECT_EQ(texel(rgba, 16, 13, 2), FILL);
    EXPECT_EQ(texel(rgba, 16, 7, 1), FILL);
    EXPECT_EQ(texel(rgba, 16, 0, 6), FILL) << "a frame without a stream entry shows the fill";
    EXPECT_EQ(texel(rgba, 16, 14, 6), FILL) << "a frame of atlas -1 is left out";
    for (const auto& [name, x, y] :
         {std::tuple{"red", 2, 1}, {"green", 10, 2}, {"bare", 0, 6}, {"hidden", 14, 6}}) {
        // Sprites keep the frame's position without the padding, so green is at x 10 and not 8.
        // Frames that got no pixels have a sprite too.
        const game::Sprite* sprite = resources.getSprite(name);
        ASSERT_NE(sprite, nullptr) << name;
        EXPECT_EQ(sprite->getX(), x) << name;
        EXPECT_EQ(sprite->getY(), y) << name;
    }

    context->clear(0xFF000000, true, true, false);
    resources.getSprite("red")->draw(context.ptr(), game::Anchor(), nullptr, nullptr, 0, 0);
    resources.getSprite("green")->draw(context.ptr(), game::Anchor(), nullptr, nullptr, 8, 0);
    context->present();
    context->capture(::testing::TempDir() + "streamed_sheet.png");
    EXPECT_TRUE(near(pixel(1, 1), RED));
    EXPECT_TRUE(near(pixel(3, 2), RED));
    EXPECT_TRUE(near(pixel(9, 1), GREEN));
    EXPECT_TRUE(near(pixel(4, 1), BLACK));
}

TEST_F(StreamedSheetTest, RegisteredSheetIsNotRebuilt) {
    writeStreamedSheet({streamedFrame(stream, "red", 0, 0, 2, 2, RED)});
    const lang::Ptr<game::SpriteSheet> existing = new game::SpriteSheet();
    resources.addSpriteSheet("s", existing.get());
    handler->load({"S"});
    EXPECT_EQ(sheet("s"), existing.get());
    EXPECT_EQ(resources.getSprite("red"), nullptr);
}

TEST_F(StreamedSheetTest, MissingStreamWarnsAndBuildsNothing) {
    LogRecorder log;
    writeStreamedSheet({streamedFrame(stream, "red", 0, 0, 2, 2, RED)}, "absent.stream");
    EXPECT_NO_THROW(handler->load({"S"}));
    EXPECT_TRUE(log.has(lang::log::WARNING, "streamFile: images/hd/absent.stream, or zip not found"));
    EXPECT_EQ(sheet("s"), nullptr);
}

TEST_F(StreamedSheetTest, BrokenBlockNamesFileAndFrameAndRegistersNothing) {
    FrameEntry frame = streamedFrame(stream, "red", 0, 0, 2, 2, RED);
    frame.streamWidth = 40;
    // The length agrees with the false width, 40 * 2 * 4 = 320, so the block is not too short for
    // its rows. It is still bad: the file holds 16 bytes of rows, and 40 columns do not fit a
    // sheet 16 wide.
    frame.length = 40 * 2 * 4;
    writeStreamedSheet({frame});
    const std::string text = thrownText([&] { handler->load({"S"}); });
    EXPECT_NE(text.find("frame red in images/hd/s.stream"), std::string::npos) << text;
    EXPECT_EQ(sheet("s"), nullptr);
}

TEST_F(StreamedSheetTest, UnknownFormatThrows) {
    data.writeEncoded("images/hd/s.sheet.json", sheetJSON("s.stream", 4, 4, "BGRA8888", {}));
    // The stream file exists, so the load does not end in the warning for an absent one, and with
    // no frames only the format can be at fault.
    data.write("images/hd/s.stream", Bytes(4));
    writeLoadList("hd", R"({"GS": [{"filename": "s.sheet.json", "type": 2}]})");
    makeHandler();
    run(R"(handler.addreq({S = {"GS"}}))");
    EXPECT_EQ(thrownText([&] { handler->load({"S"}); }),
              "Unknown sheet format \"BGRA8888\" in images/hd/s.sheet.json");
    EXPECT_EQ(sheet("s"), nullptr);
}

} // namespace
} // namespace common_test
