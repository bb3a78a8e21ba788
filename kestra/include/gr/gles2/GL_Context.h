#pragma once

#include "gr/Context.h"
#include "gr/DrawState.h"
#include "gr/gles2/GL_StateCache.h"

#include <functional>
#include <map>
#include <vector>

namespace gr::gles2 {

class GL_Primitive;
class GL_Shader;
class GL_Texture;

// The graphics context over OpenGL ES 2: every GL state change goes through the program-wide
// state cache, 2D drawing goes through the render batcher, and effects are cached by base name.
// GL calls go to the context current on the calling thread.
class GL_Context : public Context {
public:
    using PresentCallback = std::function<void()>;

    // width and height are already oriented.
    GL_Context(int width, int height, OrientationType orientation, PresentCallback presentCallback);
    ~GL_Context() override;

    Shader* createShader(const std::string& name, int flags) override;
    Texture* loadTexture(const std::string& path) override;
    Texture* createTexture(int width, int height, int lastMipLevel, SurfaceFormat format, int usage) override;
    Texture* createCubeTexture(int edgeLength, int lastMipLevel, SurfaceFormat format, int usage) override;
    using Context::loadImage;
    Image* loadImage(io::InputStream* stream, const std::string& name) override;
    Image* createImage(int width, int height, int lastMipLevel, SurfaceFormat format, int usage) override;
    Primitive* createPrimitive(int type, const VertexFormat& format, uint64_t vertexCount,
                               uint64_t indexCount, int usage) override;
    Primitive* getDynamicPrimitive(int type, const VertexFormat& format, uint64_t vertexCount,
                                   uint64_t indexCount) override;
    void drawLine(uint32_t color, int x0, int y0, int x1, int y1, int width) override;
    void fillRect(uint32_t color, int x, int y, int width, int height, int blend) override;
    void fillCircle(uint32_t color, int x, int y, int radius) override;
    void drawTexturedRect(Image* image, const Rect& source, int x, int y, int width, int height) override;
    std::string getVendor() const override;
    std::string getVersion() const override;
    std::string getRenderer() const override;
    DrawState& getDrawState() override { return m_drawState; }
    const Rect& getViewport() const override { return m_viewport; }
    SurfaceFormat getDisplayFormat() const override { return SurfaceFormat::B8G8R8; }
    int getWidth() const override { return m_width; }
    int getHeight() const override { return m_height; }
    float getTime() const override { return m_time; }
    const math::float3x4& getAffineTransform() const override { return m_affineTransform; }
    bool getFlag() const override { return m_flag; }
    const math::float4x4& getProjection() const override { return m_projection; }
    const math::float4x4& getView() const override { return m_view; }
    const float* getFloatPair() const override { return m_floatPair; }
    PlatformType getPlatformType() const override { return GLES2; }
    OrientationType getOrientation() const override { return m_orientation; }
    bool canRender() const override { return true; }
    const std::string& getEffectFolder() const override { return m_effectFolder; }
    Shader* findShader(const std::string& name) const override;
    void setDrawState(const DrawState& state) override { m_drawState = state; }
    void setViewport(const Rect& rect) override;
    void setScissor(const Rect& rect) override;
    void setRenderTarget(Texture* target) override;
    void setOrientation(OrientationType orientation) override;
    void setFloatPair(const float pair[2]) override;
    void setAffineTransform(const math::float3x4& m) override { m_affineTransform = m; }
    void setFlag(bool flag) override { m_flag = flag; }
    void setPerspective(float fieldOfView, float nearDistance, float farDistance, float aspect) override;
    void resetProjection() override;
    void setProjection(const math::float4x4& m) override { m_projection = m; }
    void setView(const math::float4x4& m) override { m_view = m; }
    void setTime(float seconds) override { m_time = seconds; }
    void setEffectFolder(const std::string& folder) override { m_effectFolder = folder; }
    void setSize(int width, int height) override;
    void beginScene() override {}
    void endScene() override {}
    void present() override;
    void clear(uint32_t color, bool clearColor, bool clearDepth, bool clearStencil) override;
    void capture(const std::string& path) override;
    void capture(io::OutputStream* stream, io::FileFormat format) override;
    lang::Ptr<Image> captureToImage(lang::Ptr<Image>& image) override;
    void flipFrontFace() override;
    void flush() override;
    void releaseDeviceObjects() override;
    void restoreDeviceObjects() override;
    void saveState(const std::string& name) override;
    void restoreState(const std::string& name) override;
    void resetStateCache() override;

    // Whether glGetString(GL_EXTENSIONS) names the extension as a whole word.
    bool hasExtension(const char* name) const;
    // The format a texture of format is stored in on this driver.
    SurfaceFormat getStorageFormat(SurfaceFormat format) const;
    Texture* getRenderTarget() const { return m_renderTarget; }

    // Inputs of the depth sort of primitives, written by shaders with a sort mode.
    void setSortCameraPosition(const math::float4& position) { m_sortCameraPosition = position; }
    void setSortWorldMatrix(const math::float4x4& m) { m_sortWorldMatrix = m; }
    void setBoneMatrices(const math::float4x4* matrices, int count);
    const math::float4& getSortCameraPosition() const { return m_sortCameraPosition; }
    const math::float4x4& getSortWorldMatrix() const { return m_sortWorldMatrix; }
    const std::vector<math::float4x4>& getBoneMatrices() const { return m_boneMatrices; }
    std::vector<uint8_t>& getSortScratch() { return m_sortScratch; }

    // The default 2D effects, made on first use from the effect folder.
    Shader* getVertexColorShader(bool alpha);
    Shader* getSpriteShader(bool alpha);

    // Textures made while shadowing is on, re-created after a loss of the GPU context.
    void untrackTexture(GL_Texture* texture);

    // The GL framebuffer of the view, bound when the display is the render target.
    static uint32_t getDisplayFramebuffer();
    static void setDisplayFramebuffer(uint32_t framebuffer);

private:
    // The GL box of a rectangle in viewport coordinates: y counted from the bottom of the target.
    Rect toGLBox(const Rect& rect) const;
    int targetHeight() const;
    int targetWidth() const;
    void addQuad(uint32_t color, const float corners[12], Shader* shader);
    Shader* shapeShader(uint32_t color) const;

    std::vector<math::float4x4> m_boneMatrices;
    math::float4x4 m_sortWorldMatrix{1.0f};
    math::float4 m_sortCameraPosition{0, 0, 0, 0};
    std::vector<uint8_t> m_sortScratch;
    std::map<std::string, lang::Ptr<GL_Shader>> m_shaderCache;
    std::vector<lang::Ptr<GL_Primitive>> m_dynamicPrimitives;
    std::map<std::string, GL_StateCache> m_savedStates;
    DrawState m_drawState;
    math::float4x4 m_projection{1.0f};
    math::float4x4 m_view{1.0f};
    math::float3x4 m_affineTransform{1.0f};
    Rect m_viewport{-32000, -32000, 32000, 32000};
    int32_t m_width;
    int32_t m_height;
    uint32_t m_frontFace = GL_CW;
    bool m_flag = false;
    OrientationType m_orientation;
    Texture* m_renderTarget = nullptr;
    float m_time = 0;
    float m_floatPair[2] = {1, 0};
    std::string m_effectFolder;
    lang::Ptr<Shader> m_vertexColorShader;
    lang::Ptr<Shader> m_vertexColorAlphaShader;
    lang::Ptr<Shader> m_spriteShader;
    lang::Ptr<Shader> m_spriteAlphaShader;
    std::vector<GL_Texture*> m_trackedTextures;
    PresentCallback m_presentCallback;
};

// The backends the application shell may choose; GLES2 is always there.
bool isBackendAvailable();
// Swaps width and height for the landscape orientations. The GL context current on the calling
// thread is used; nativeContext is not.
GL_Context* createContext(int width, int height, Context::OrientationType orientation,
                          GL_Context::PresentCallback presentCallback, void* nativeContext);

} // namespace gr::gles2
