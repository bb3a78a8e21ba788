#pragma once

#include "gr/Texture.h"
#include "img/SurfaceFormat.h"
#include "lang/Ptr.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gr::gles2 {

class GL_Context;

// One upload kept while texture shadowing is on, to be replayed after a loss of the GPU context.
class ShadowingSurfaceData : public lang::Object {
public:
    int32_t x = 0;
    int32_t y = 0;
    std::vector<uint8_t> pixels;
    uint64_t pitch = 0;
    int32_t level = 0;
    int32_t width = 0;
    int32_t height = 0;
    SurfaceFormat format;
};

// A GL texture object with its mip levels; a render target also has a framebuffer with a 16-bit
// depth renderbuffer. Pixels arrive already in the texture's surface format.
class GL_Texture : public Texture {
public:
    // A usage with one of these bits makes a render target.
    static constexpr int USAGE_RENDER_TARGET = 8 | 16;

    GL_Texture(GL_Context* context, int width, int height, int lastMipLevel, SurfaceFormat format, int usage);
    ~GL_Texture() override;

    GL_Texture(const GL_Texture&) = delete;
    GL_Texture& operator=(const GL_Texture&) = delete;

    int getWidth() const override;
    int getHeight() const override;
    SurfaceFormat getFormat() const override;
    void upload(int x, int y, const void* pixels, size_t pitch, int level, int width, int height,
                SurfaceFormat format) override;
    Rect getSize() const override;
    // Refused: OpenGL ES cannot read textures back.
    void readback(void* pixels, size_t pitch, SurfaceFormat format, int level) override;
    const std::string& getName() const override;
    void setName(const std::string& name) override;
    void lock(int mode) override;
    void unlock() override;

    void createDeviceTexture(int width, int height, int lastMipLevel, SurfaceFormat format, int usage);
    void releaseDeviceTexture();
    // Re-creates the GL objects from the creation arguments and replays the recorded uploads.
    void restoreDeviceTexture();

    uint32_t getGLTexture() const { return m_glTexture; }
    uint32_t getFramebuffer() const { return m_framebuffer; }
    bool isLocked() const { return m_locked; }

    // The GL format and type of a surface format; 0 type for compressed formats. Throws
    // gr::GraphicsException "Unsupported texture format: {0}" for formats GL cannot store.
    static void getGLFormat(SurfaceFormat format, uint32_t& glFormat, uint32_t& glType);
    static bool isCompressed(SurfaceFormat format);

private:
    uint32_t m_glTexture = 0;
    uint32_t m_framebuffer = 0;
    uint32_t m_depthRenderbuffer = 0;
    int32_t m_width;
    int32_t m_height;
    SurfaceFormat m_format;
    std::string m_name;
    bool m_locked = false;
    std::vector<uint8_t> m_readbackBuffer;
    GL_Context* m_context;
    int32_t m_createWidth;
    int32_t m_createHeight;
    int32_t m_createLastMipLevel;
    SurfaceFormat m_createFormat;
    int32_t m_createUsage;
    std::vector<lang::Ptr<ShadowingSurfaceData>> m_shadowUploads;
    bool m_restoring = false;
};

} // namespace gr::gles2
