#pragma once

#include "gr/DrawState.h"
#include "gr/Rect.h"
#include "gr/VertexFormat.h"
#include "img/SurfaceFormat.h"
#include "io/FileFormat.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "math/Matrix.h"

#include <cstdint>
#include <string>

namespace io {
class InputStream;
class OutputStream;
} // namespace io

namespace gr {

namespace dev {
class Device;
}

class Image;
class Primitive;
class RenderBatcher;
class Shader;
class Texture;

// The renderer-independent graphics context: the factory of every graphics object, the keeper of
// the per-frame drawing state and the owner of the render batcher. Objects are returned as raw
// pointers that the caller takes into a lang::Ptr unless said otherwise; they point back at the
// context with plain pointers and must not outlive it. Used on the thread owning the GPU context.
class Context : public lang::Object {
public:
    // Counters the graphics layer only adds to; the application clears them once per frame.
    struct Statistics {
        uint64_t unused0 = 0;
        uint64_t unused1 = 0;
        uint64_t verticesDrawn = 0;
        uint64_t trianglesDrawn = 0;
        uint64_t drawCalls = 0;
        // Image quads given to the batcher, and flushes of batches of them.
        uint64_t imageQuads = 0;
        uint64_t imageBatches = 0;
        uint64_t textureBytes = 0;
        uint64_t texturesCreated = 0;
        uint64_t imageBytes = 0;
        uint64_t imagesCreated = 0;
    };

    // Backend kinds; getPlatformName gives their names ("gles2").
    enum PlatformType { GLES1, GLES2, GL1, GL2, DX11, GL3, METAL };

    // In the landscape orientations the context's width and height are the view's height and width.
    enum OrientationType { PORTRAIT, LANDSCAPE_RIGHT, PORTRAIT_UPSIDE_DOWN, LANDSCAPE_LEFT };

    // Flag of createShader asking for a private instance that bypasses the effect cache.
    static constexpr int SHADER_PRIVATE = 4;

    Context();
    ~Context() override;

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The effect of that name from the effect folder, shared by base name unless flags has
    // SHADER_PRIVATE.
    virtual Shader* createShader(const std::string& name, int flags) = 0;
    // Every surface of the image file at path in the bundle; the texture is named path.
    virtual Texture* loadTexture(const std::string& path) = 0;
    // Levels 0 to lastMipLevel; the backend may store another format. Usage 8 or 16: a render target.
    virtual Texture* createTexture(int width, int height, int lastMipLevel, SurfaceFormat format,
                                   int usage) = 0;
    virtual Texture* createCubeTexture(int edgeLength, int lastMipLevel, SurfaceFormat format, int usage) = 0;
    virtual Image* loadImage(io::InputStream* stream, const std::string& name) = 0;
    virtual Image* createImage(int width, int height, int lastMipLevel, SurfaceFormat format, int usage) = 0;
    virtual Primitive* createPrimitive(int type, const VertexFormat& format, uint64_t vertexCount,
                                       uint64_t indexCount, int usage) = 0;
    // A scratch primitive owned by the context with at least these counts, reused by later calls;
    // the caller takes no reference.
    virtual Primitive* getDynamicPrimitive(int type, const VertexFormat& format, uint64_t vertexCount,
                                           uint64_t indexCount) = 0;

    // Batched 2D drawing under the draw state; colours are 0xAARRGGBB.
    virtual void drawLine(uint32_t color, int x0, int y0, int x1, int y1, int width) = 0;
    // blend: 0 automatic, 1 always blending, anything else never.
    virtual void fillRect(uint32_t color, int x, int y, int width, int height, int blend) = 0;
    // Sixteen sectors centred at (x, y).
    virtual void fillCircle(uint32_t color, int x, int y, int radius) = 0;
    virtual void drawTexturedRect(Image* image, const Rect& source, int x, int y, int width, int height) = 0;

    // The driver's strings.
    virtual std::string getVendor() const = 0;
    virtual std::string getVersion() const = 0;
    virtual std::string getRenderer() const = 0;

    // The live draw state; callers change it in place.
    virtual DrawState& getDrawState() = 0;
    virtual const Rect& getViewport() const = 0;
    virtual SurfaceFormat getDisplayFormat() const = 0;
    // The display size after orientation.
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    // Shader time in seconds.
    virtual float getTime() const = 0;
    virtual const math::float3x4& getAffineTransform() const = 0;
    virtual bool getFlag() const = 0;
    virtual const math::float4x4& getProjection() const = 0;
    virtual const math::float4x4& getView() const = 0;
    virtual const float* getFloatPair() const = 0;
    virtual PlatformType getPlatformType() const = 0;
    virtual OrientationType getOrientation() const = 0;
    // Whether a frame may be drawn now.
    virtual bool canRender() const = 0;
    virtual const std::string& getEffectFolder() const = 0;
    // The cached shader of that base name or null; no reference is added.
    virtual Shader* findShader(const std::string& name) const = 0;

    virtual void setDrawState(const DrawState& state) = 0;
    // These three flush the batcher first.
    virtual void setViewport(const Rect& rect) = 0;
    virtual void setScissor(const Rect& rect) = 0;
    // Null draws into the display; the viewport becomes the whole target.
    virtual void setRenderTarget(Texture* target) = 0;
    // The caller follows it with setSize.
    virtual void setOrientation(OrientationType orientation) = 0;
    virtual void setFloatPair(const float pair[2]) = 0;
    virtual void setAffineTransform(const math::float3x4& m) = 0;
    virtual void setFlag(bool flag) = 0;
    virtual void setPerspective(float fieldOfView, float nearDistance, float farDistance, float aspect) = 0;
    virtual void resetProjection() = 0;
    virtual void setProjection(const math::float4x4& m) = 0;
    virtual void setView(const math::float4x4& m) = 0;
    virtual void setTime(float seconds) = 0;
    virtual void setEffectFolder(const std::string& folder) = 0;
    // The view's size in portrait terms; swapped in the landscape orientations.
    virtual void setSize(int width, int height) = 0;

    virtual void beginScene() = 0;
    virtual void endScene() = 0;
    // Draws what the batcher holds and shows the frame.
    virtual void present() = 0;
    // Clears the chosen buffers inside the draw state's clip rectangle.
    virtual void clear(uint32_t color, bool clearColor, bool clearDepth, bool clearStencil) = 0;
    // Writes the frame to an image file whose kind follows the extension.
    virtual void capture(const std::string& path) = 0;
    virtual void capture(io::OutputStream* stream, io::FileFormat format) = 0;
    // Copies the frame into image (made when null) and hands it back, leaving image null.
    virtual lang::Ptr<Image> captureToImage(lang::Ptr<Image>& image) = 0;
    virtual void flipFrontFace() = 0;
    // Draws what the batcher holds.
    virtual void flush() = 0;

    // Around a loss of the GPU context; nothing while shadowing is off.
    virtual void releaseDeviceObjects() {}
    virtual void restoreDeviceObjects() {}
    // Named copies of the backend's GPU state cache.
    virtual void saveState(const std::string&) {}
    virtual void restoreState(const std::string&) {}
    virtual void resetStateCache() {}

    // Opens path (the bundle by default) and loads the image named path from it.
    Image* loadImage(const std::string& path);
    const char* getPlatformName() const;
    bool isShadowingEnabled() const { return m_shadowing; }

    Statistics& getStatistics() { return m_statistics; }
    void clearStatistics() { m_statistics = Statistics(); }
    RenderBatcher& getBatcher() { return *m_batcher; }
    dev::Device* getDevice() const { return m_device.ptr(); }

protected:
    void setDevice(dev::Device* device);

private:
    Statistics m_statistics;
    lang::Ptr<RenderBatcher> m_batcher;
    lang::Ptr<dev::Device> m_device;
    bool m_shadowing = false;
};

// Brackets a frame's drawing with beginScene and endScene.
class SceneScope {
public:
    explicit SceneScope(Context* context) : m_context(context) { m_context->beginScene(); }
    ~SceneScope() { m_context->endScene(); }

    SceneScope(const SceneScope&) = delete;
    SceneScope& operator=(const SceneScope&) = delete;

private:
    lang::Ptr<Context> m_context;
};

} // namespace gr
