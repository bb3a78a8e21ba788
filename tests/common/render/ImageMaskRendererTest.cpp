/*
 * Checks how masked sprites are gathered into batches and turned into draws, against a recording
 * context that keeps vertices, textures and effect parameters in memory. A test queues sprites
 * with drawMaskedSprite, and they show up in context->draws once flush runs; reset then empties
 * the batches for reuse. Sprites are batched by image texture, and the masks within a batch must
 * share a sheet. Pivot and rotation reach the renderer through the context's draw state, so a test
 * sets them before it queues.
 */
#include "render/internal/ImageMaskRenderer.h"

#include "CompositeContext.h"
#include "game/SpriteSheet.h"
#include "lang/Exception.h"

#include <gtest/gtest.h>

namespace {

using render::test::CompositeContext;

// Masks from two 32 x 32 recording sheets, drawn through 128 x 128 image textures on a 100 x 100 screen.
class ImageMaskRendererTest : public ::testing::Test {
protected:
    // Both sheets hold a sprite of the same name, size and pivot, which leaves the texture as the
    // sole difference between shape(0) and shape(1).
    ImageMaskRendererTest() {
        for (auto& sheet : sheets) {
            sheet = new game::SpriteSheet(new gr::test::RecordingImage(context.ptr(), 32, 32));
            sheet->createSprite("shape", 8, 0, 16, 8, game::Sprite::UPRIGHT, 4.f, 2.f);
        }
        // The names end up in the exception text that TwoSheetsUnderOneTextureThrow compares.
        sheets[0]->getImage()->getTexture()->setName("first");
        sheets[1]->getImage()->getTexture()->setName("second");
    }

    game::Sprite* shape(int sheet) { return sheets[sheet]->getSprite("shape"); }

    lang::Ptr<CompositeContext> context{new CompositeContext};
    lang::Ptr<game::SpriteSheet> sheets[2];
    lang::Ptr<gr::test::RecordingTexture> ground{new gr::test::RecordingTexture(128, 128)};
    lang::Ptr<gr::test::RecordingTexture> rock{new gr::test::RecordingTexture(128, 128)};
    internal::ImageMaskRenderer renderer{context.ptr()};
};

TEST_F(ImageMaskRendererTest, OneTextureAndOneSheetMakeOneDraw) {
    // The effect is already requested when the renderer is constructed, before a sprite is queued.
    EXPECT_EQ(context->shaders.count("/2d-sprite-alpha-masked"), 1u);
    // The draw state's pivot offset is the sprite's pivot, as for sprites drawn about their pivot.
    context->getDrawState().pivot[0] = 4, context->getDrawState().pivot[1] = 2;
    renderer.drawMaskedSprite(ground.ptr(), shape(0), 10, 10, 0, 0, 1, 1);
    renderer.drawMaskedSprite(ground.ptr(), shape(0), 40, 60, 0.5f, 0, 1, 1);
    // Wholly off each side of the screen.
    renderer.drawMaskedSprite(ground.ptr(), shape(0), -30, 10, 0, 0, 1, 1);
    // The pivot shifts the left edge to 104 - 4 = 100, exactly the screen's width, and that counts
    // as outside.
    renderer.drawMaskedSprite(ground.ptr(), shape(0), 104, 10, 0, 0, 1, 1);
    renderer.drawMaskedSprite(rock.ptr(), shape(0), 10, -20, 0, 0, 1, 1);
    renderer.drawMaskedSprite(rock.ptr(), shape(0), 10, 103, 0, 0, 1, 1);
    // The rock sprites were culled before a batch was made for their texture, so the ground batch
    // stands alone.
    EXPECT_EQ(renderer.getBatchCount(), 1u);
    renderer.flush();
    ASSERT_EQ(context->draws.size(), 1u);
    const gr::test::RecordedDraw& draw = context->draws[0];
    // Two visible sprites of two triangles each give 2 * 6 vertices.
    EXPECT_EQ(draw.vertexCount, 12u);
    EXPECT_EQ(draw.texture, ground.ptr());
    auto* effect = context->shaders.begin()->second.ptr();
    EXPECT_EQ(effect->textures.at("BASEMAP1"), sheets[0]->getImage()->getTexture());
    EXPECT_EQ(effect->floats.at("ALPHA_FACTOR"), 1);
    // Top-left corner of the first sprite: clip space from its pixel (6, 8), image coordinates from
    // (10 - 4, 10 - 2) over the image texture's size.
    EXPECT_FLOAT_EQ(draw.positions[0], 6 * 2 / 100.f - 1);
    // Screen y runs down and clip y runs up, hence 1 - 0.16 = 0.84.
    EXPECT_FLOAT_EQ(draw.positions[1], 1 - 8 * 2 / 100.f);
    EXPECT_FLOAT_EQ(draw.texCoords[0], 6 / 128.f);
    EXPECT_FLOAT_EQ(draw.texCoords[1], 8 / 128.f);
    // Second sprite, offset u 0.5.
    EXPECT_FLOAT_EQ(draw.texCoords[6 * 4], (40 - 4) / 128.f + 0.5f);
}

TEST_F(ImageMaskRendererTest, PivotOffsetsAndRotationOfTheDrawState) {
    gr::DrawState& ds = context->getDrawState();
    ds.pivot[0] = 4, ds.pivot[1] = 2;
    // A quarter turn: x' = -v, y' = u.
    ds.rotation[0] = 0, ds.rotation[1] = 1, ds.rotation[2] = -1, ds.rotation[3] = 0;
    renderer.drawMaskedSprite(ground.ptr(), shape(0), 50, 50, 0, 0, 1, 1);
    renderer.flush();
    ASSERT_EQ(context->draws.size(), 1u);
    // Top-left local corner (-4, -2) turns to (2, -4) about the pivot at (50, 50).
    EXPECT_FLOAT_EQ(context->draws[0].positions[0], 52 * 2 / 100.f - 1);
    // The turned corner is at screen (52, 46), which gives clip coordinates (0.04, 0.08).
    EXPECT_FLOAT_EQ(context->draws[0].positions[1], 1 - 46 * 2 / 100.f);
}

TEST_F(ImageMaskRendererTest, PooledBatchesAreReusedAfterReset) {
    renderer.drawMaskedSprite(ground.ptr(), shape(0), 10, 10, 0, 0, 1, 1);
    renderer.drawMaskedSprite(rock.ptr(), shape(1), 10, 10, 0, 0, 1, 1);
    EXPECT_EQ(renderer.getPoolSize(), 2u);
    renderer.flush();
    EXPECT_EQ(context->draws.size(), 2u);
    renderer.reset();
    EXPECT_EQ(renderer.getBatchCount(), 0u);
    // Nothing was queued since the reset, so the count stays at the two draws recorded before.
    renderer.flush();
    EXPECT_EQ(context->draws.size(), 2u);

    // Before the reset rock was paired with sheet 1. Taking sheet 0 now shows that a reused batch
    // has forgotten its earlier sheet, or this would throw.
    renderer.drawMaskedSprite(rock.ptr(), shape(0), 10, 10, 0, 0, 1, 1);
    renderer.drawMaskedSprite(ground.ptr(), shape(0), 10, 10, 0, 0, 1, 1);
    EXPECT_EQ(renderer.getPoolSize(), 2u);
    context->draws.clear();
    renderer.flush();
    ASSERT_EQ(context->draws.size(), 2u);
    // Six vertices and not twelve: those queued before the reset are gone.
    EXPECT_EQ(context->draws[0].vertexCount, 6u);
}

TEST_F(ImageMaskRendererTest, TwoSheetsUnderOneTextureThrow) {
    renderer.drawMaskedSprite(ground.ptr(), shape(0), 10, 10, 0, 0, 1, 1);
    try {
        renderer.drawMaskedSprite(ground.ptr(), shape(1), 20, 10, 0, 0, 1, 1);
        FAIL() << "no exception";
    } catch (const lang::Exception& e) {
        EXPECT_STREQ(e.what(), "Unsupported: Mask sprites from multiple sheets used! first second");
    }
    // The refused sprite leaves the batch as it was, with the first sprite's six vertices.
    renderer.flush();
    ASSERT_EQ(context->draws.size(), 1u);
    EXPECT_EQ(context->draws[0].vertexCount, 6u);
}

} // namespace
