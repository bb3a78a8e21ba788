/*
 * Tests the avatar sheets: the handler reads JPEG pictures from the cache folder and copies each
 * into a 50 x 50 slot of a shared sheet, where it is found as a sprite. Pictures can be added only
 * between loadAvatarSheets and releaseAvatarSheets. The fixture points the cache root at its own
 * folder, so the tests write the pictures that the handler then reads.
 */
#include "StreamFixture.h"

#include "io/IOException.h"

#include <gtest/gtest.h>

namespace common_test {
namespace {

// JPEG loses some precision, so colours that went through it are compared with a tolerance of 8;
// the fill colour is compared exactly.
Bytes jpegOf(int w, int h, const Pixel& colour) {
    const Bytes rgba = solid(w, h, colour);
    io::ByteArrayOutputStream jpeg;
    img::ImageWriter::write(jpeg, io::FILEFORMAT_JPG, rgba.data(), unsigned(w), unsigned(h),
                            SurfaceFormat::A8B8G8R8);
    return Bytes(jpeg.buffer().begin(), jpeg.buffer().end());
}

// Pictures in the cache folder "/fbAvatarCache" under a cache root of the test's own.
class AvatarSheetTest : public HandlerFixture {
protected:
    // The old root is saved before the body changes it and set again in the destructor, since it
    // is shared by the whole program.
    AvatarSheetTest() : m_savedCache(io::getCacheRoot()) {
        io::setCacheRoot(data.root + "cache/");
        makeHandler();
    }
    ~AvatarSheetTest() override { io::setCacheRoot(m_savedCache); }

    void writeAvatar(const std::string& id, const Bytes& jpeg) const {
        data.write("cache/fbAvatarCache/avatar" + id + ".jpg", jpeg);
    }
    const game::Sprite* avatar(const std::string& id) { return resources.getSprite("fbAvatar" + id); }

    const Bytes redJpeg = jpegOf(50, 50, RED);

private:
    std::string m_savedCache;
};

TEST_F(AvatarSheetTest, RefusalsAnswerFalse) {
    EXPECT_FALSE(handler->addAvatarToSheet("1")) << "before loadAvatarSheets";
    handler->loadAvatarSheets();
    EXPECT_FALSE(handler->addAvatarToSheet("1")) << "no cache folder";
    writeAvatar("1", redJpeg);
    // With this file present, the refusal of ".." below is due to the id and not to a missing
    // picture.
    writeAvatar("..", redJpeg);
    EXPECT_TRUE(handler->addAvatarToSheet("1"));
    EXPECT_FALSE(handler->addAvatarToSheet("1")) << "the same id twice";
    // "2" is a well-formed id without a picture; 65 letters are one more than the longest id
    // accepted below.
    for (const std::string& id :
         std::vector<std::string>{"2", "", "../fbAvatarCache/avatar1", "..", "a b", std::string(65, 'a')})
        EXPECT_FALSE(handler->addAvatarToSheet(id)) << id;
    writeAvatar(std::string(64, 'a'), redJpeg);
    EXPECT_TRUE(handler->addAvatarToSheet(std::string(64, 'a'))) << "64 letters are a plain id";
}

TEST_F(AvatarSheetTest, SlotsFillRowByRowAndSheetsByHundreds) {
    handler->loadAvatarSheets();
    for (int id = 0; id <= 100; ++id) {
        // Only 57 is blue, so a picture in the wrong slot would show against its red neighbours.
        writeAvatar(std::to_string(id), id == 57 ? jpegOf(50, 50, BLUE) : redJpeg);
        ASSERT_TRUE(handler->addAvatarToSheet(std::to_string(id))) << id;
    }
    EXPECT_EQ(handler->getAvatarSheetCount(), 2u);
    const game::Sprite* a57 = avatar("57");
    ASSERT_NE(a57, nullptr);
    // Ten slots to a row: 57 is row 5, column 7, so x is 7 * 50 = 350 and y is 5 * 50 = 250. A
    // sheet holds 100, so id 100 opens the second one at slot 0.
    EXPECT_EQ(a57->getX(), 350);
    EXPECT_EQ(a57->getY(), 250);
    EXPECT_EQ(a57->getWidth(), 50);
    EXPECT_EQ(a57->getSheet(), sheet("fbAvatarSheet_0"));
    ASSERT_NE(avatar("0"), nullptr) << "earlier avatars of the texture stay found";
    const game::Sprite* a100 = avatar("100");
    ASSERT_NE(a100, nullptr);
    EXPECT_EQ(a100->getX(), 0);
    EXPECT_EQ(a100->getY(), 0);
    EXPECT_EQ(a100->getSheet(), sheet("fbAvatarSheet_1"));

    const Bytes rgba = readBack(sheet("fbAvatarSheet_0")->getImage());
    EXPECT_TRUE(near(texel(rgba, 500, 375, 275), BLUE, 8));
    // x 349 is the last column of slot 56, so the blue picture did not spill to the left.
    EXPECT_TRUE(near(texel(rgba, 500, 349, 275), RED, 8));
    const Bytes second = readBack(sheet("fbAvatarSheet_1")->getImage());
    EXPECT_TRUE(near(texel(second, 500, 10, 10), RED, 8));
    EXPECT_EQ(texel(second, 500, 60, 10), FILL) << "empty slots show the fill";

    context->clear(0xFF000000, true, true, false);
    a57->draw(context.ptr(), game::Anchor(), nullptr, nullptr, 0, 0);
    context->present();
    context->capture(::testing::TempDir() + "avatar_57.png");
    EXPECT_TRUE(near(pixel(25, 25), BLUE, 8));
    EXPECT_TRUE(near(pixel(55, 25), BLACK));

    // Loading again drops the sheets and the ids already added, so 57 is accepted a second time.
    handler->loadAvatarSheets();
    EXPECT_EQ(sheet("fbAvatarSheet_0"), nullptr);
    EXPECT_EQ(sheet("fbAvatarSheet_1"), nullptr);
    ASSERT_TRUE(handler->addAvatarToSheet("57"));
    EXPECT_EQ(avatar("57")->getX(), 0) << "a fresh sheet starts at slot 0";
    handler->releaseAvatarSheets();
    EXPECT_EQ(sheet("fbAvatarSheet_0"), nullptr);
    EXPECT_FALSE(handler->addAvatarToSheet("1"));
}

TEST_F(AvatarSheetTest, PicturesOfOtherSizesStayInTheirSlot) {
    handler->loadAvatarSheets();
    // Uncropped, the 80 x 70 picture would reach x 79 and y 69, over the slot of small, which
    // starts at x 50. The points (70, 0) and (50, 10) are inside that reach but outside small's 20
    // x 10, so the fill there shows the cropping.
    writeAvatar("big", jpegOf(80, 70, GREEN));
    writeAvatar("small", jpegOf(20, 10, BLUE));
    ASSERT_TRUE(handler->addAvatarToSheet("big"));
    ASSERT_TRUE(handler->addAvatarToSheet("small"));
    const Bytes rgba = readBack(sheet("fbAvatarSheet_0")->getImage());
    EXPECT_TRUE(near(texel(rgba, 500, 49, 49), GREEN, 8));
    EXPECT_EQ(texel(rgba, 500, 10, 55), FILL) << "cropped at the slot's bottom";
    EXPECT_TRUE(near(texel(rgba, 500, 50, 0), BLUE, 8)) << "not overwritten by the larger picture";
    EXPECT_TRUE(near(texel(rgba, 500, 69, 9), BLUE, 8));
    EXPECT_EQ(texel(rgba, 500, 70, 0), FILL);
    EXPECT_EQ(texel(rgba, 500, 50, 10), FILL);
}

TEST_F(AvatarSheetTest, CorruptPictureThrowsAndMayBeRetried) {
    handler->loadAvatarSheets();
    // A bare file start, a picture cut to a third and plain text: each must throw an error that
    // names the file.
    for (const Bytes& bad :
         {Bytes{0xFF, 0xD8, 0xFF}, Bytes(redJpeg.begin(), redJpeg.begin() + redJpeg.size() / 3),
          bytesOf("not a picture")}) {
        writeAvatar("7", bad);
        const std::string text = thrownText<io::IOException>([&] { handler->addAvatarToSheet("7"); });
        EXPECT_NE(text.find("/fbAvatarCache/avatar7.jpg"), std::string::npos) << text;
    }
    writeAvatar("7", redJpeg);
    EXPECT_TRUE(handler->addAvatarToSheet("7"));
    // Three failures used up neither the id nor a slot, so the good picture goes to slot 0.
    EXPECT_EQ(avatar("7")->getX(), 0);
}

} // namespace
} // namespace common_test
