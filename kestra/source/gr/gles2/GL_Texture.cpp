/*
 * Creates, fills and releases 2D textures in GL, adding a framebuffer with a depth buffer when the
 * texture is a render target. The constructor keeps its arguments and builds the GL objects, and
 * upload() then writes pixels into a mip level. While the context has shadowing enabled, upload()
 * also stores a copy of its data, from which restoreDeviceTexture() can build the texture again.
 * Creation and upload work on unit 0 and leave nothing bound there when they succeed, which keeps
 * the shared binding cache in step with GL.
 */
#include "gr/gles2/GL_Texture.h"

#include "GL_Bindings.h"
#include "gr/GraphicsException.h"
#include "gr/gles2/GL_Context.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>

namespace gr::gles2 {

namespace {

struct FormatEntry {
    SurfaceFormat::SurfaceFormatType format;
    uint32_t glFormat;
    // Compressed formats have 0 here, since GL's compressed upload takes no component type.
    uint32_t glType;
};

// Formats that differ only in channel order, such as R8G8B8 and B8G8R8, share one GL format.
// Nothing here swaps channels, so pixels must already be in the byte order GL expects.
const FormatEntry FORMATS[] = {
    {SurfaceFormat::R8G8B8, GL_RGB, GL_UNSIGNED_BYTE},
    {SurfaceFormat::B8G8R8, GL_RGB, GL_UNSIGNED_BYTE},
    {SurfaceFormat::A8R8G8B8, GL_RGBA, GL_UNSIGNED_BYTE},
    {SurfaceFormat::A8B8G8R8, GL_RGBA, GL_UNSIGNED_BYTE},
    {SurfaceFormat::R5G6B5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {SurfaceFormat::L8, GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {SurfaceFormat::A8L8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
    {SurfaceFormat::R4G4B4A4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {SurfaceFormat::R5G5B5A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
    {SurfaceFormat::A8, GL_ALPHA, GL_UNSIGNED_BYTE},
    {SurfaceFormat::RGB_PVRTC_GL_2BPP, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0},
    {SurfaceFormat::RGBA_PVRTC_GL_2BPP, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0},
    {SurfaceFormat::RGB_PVRTC_GL_4BPP, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0},
    {SurfaceFormat::RGBA_PVRTC_GL_4BPP, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0},
    // Stored only where the driver has GL_OES_compressed_ETC1_RGB8_texture; the
    // context converts it otherwise.
    {SurfaceFormat::ETC1_RGB_4BPP, GL_ETC1_RGB8_OES, 0},
};

bool isPowerOfTwo(int n) {
    // n & (n - 1) clears the lowest set bit: 64 & 63 is 0, but 96 & 95 leaves 64. The first test
    // keeps 0 and negative sizes out.
    return n > 0 && (n & (n - 1)) == 0;
}

// Gives the index of the 1x1 level by halving the longer side: 256x64 gives 8, 100x100 gives 6,
// 1x1 gives 0.
int fullChainLevel(int width, int height) {
    int n = 0;
    for (int size = std::max(width, height); size > 1; size >>= 1)
        ++n;
    return n;
}

// Leaves no texture bound on the active unit.
void unbindActiveUnit() {
    GL_StateCache& cache = GL_StateCache::current();
    // activeTexture holds the GL enum, so subtracting GL_TEXTURE0 turns it into an array index.
    if (cache.boundTexture2D[cache.activeTexture - GL_TEXTURE0] != 0) bindTexture2D(0);
}

} // namespace

// The outputs are written only on a match; a format outside the table throws.
void GL_Texture::getGLFormat(SurfaceFormat format, uint32_t& glFormat, uint32_t& glType) {
    for (const FormatEntry& entry : FORMATS) {
        if (entry.format == format.type()) {
            glFormat = entry.glFormat;
            glType = entry.glType;
            return;
        }
    }
    throw GraphicsException(lang::Format("Unsupported texture format: {0}", format.toString()));
}

// The DXT formats count as compressed but have no row in FORMATS, so creating or uploading one
// throws in getGLFormat().
bool GL_Texture::isCompressed(SurfaceFormat format) {
    switch (format.type()) {
    case SurfaceFormat::DXT1:
    case SurfaceFormat::DXT3:
    case SurfaceFormat::DXT5:
    case SurfaceFormat::RGB_PVRTC_GL_2BPP:
    case SurfaceFormat::RGBA_PVRTC_GL_2BPP:
    case SurfaceFormat::RGB_PVRTC_GL_4BPP:
    case SurfaceFormat::RGBA_PVRTC_GL_4BPP:
    case SurfaceFormat::ETC1_RGB_4BPP:
        return true;
    default:
        return false;
    }
}

// The creation arguments are stored apart from the current size and format, so that
// restoreDeviceTexture() can repeat the same creation.
GL_Texture::GL_Texture(GL_Context* context, int width, int height, int lastMipLevel, SurfaceFormat format,
                       int usage)
    : m_width(width), m_height(height), m_format(format), m_context(context), m_createWidth(width),
      m_createHeight(height), m_createLastMipLevel(lastMipLevel), m_createFormat(format),
      m_createUsage(usage) {
    // C++ does not run the destructor of an object whose constructor throws, so the clean-up has
    // to happen here.
    try {
        createDeviceTexture(width, height, lastMipLevel, format, usage);
    } catch (...) {
        // No texture is returned: give back what GL made so far.
        releaseDeviceTexture();
        throw;
    }
}

GL_Texture::~GL_Texture() {
    if (m_context->isShadowingEnabled()) m_context->untrackTexture(this);
    releaseDeviceTexture();
}

int GL_Texture::getWidth() const {
    return m_width;
}

int GL_Texture::getHeight() const {
    return m_height;
}

SurfaceFormat GL_Texture::getFormat() const {
    return m_format;
}

Rect GL_Texture::getSize() const {
    return Rect(0, 0, m_width, m_height);
}

void GL_Texture::readback(void*, size_t, SurfaceFormat, int) {
    throw lang::Exception("Texture readback is not supported by OpenGL ES");
}

const std::string& GL_Texture::getName() const {
    return m_name;
}

void GL_Texture::setName(const std::string& name) {
    m_name = name;
}

// Only sets the flag; no pixels are fetched.
void GL_Texture::lock(int mode) {
    if (mode != LOCK_READ) throw lang::Exception("Only LOCK_READ is supported when locking texture");
    m_locked = true;
}

void GL_Texture::unlock() {
    m_readbackBuffer.clear();
    // clear() alone would keep the memory reserved; this asks for it to be given back.
    m_readbackBuffer.shrink_to_fit();
    m_locked = false;
}

void GL_Texture::createDeviceTexture(int width, int height, int lastMipLevel, SurfaceFormat format,
                                     int usage) {
    // Lets the method run again on an existing texture without leaking its GL objects.
    releaseDeviceTexture();
    int fullChain = fullChainLevel(width, height);

    GLint maxSize = 0;
    gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Checked before anything is generated, so an oversized request throws with no GL object made.
    if (width > maxSize || height > maxSize)
        throw GraphicsException(lang::Format("Texture is too large: {0}x{1}, maximum supported size: {2}x{3}",
                                             width, height, maxSize, maxSize));

    gl().GenTextures(1, &m_glTexture);
    setActiveTextureUnit(0);
    bindTexture2D(m_glTexture);

    uint32_t glFormat = 0, glType = 0;
    getGLFormat(format, glFormat, glType);

    // GL treats a texture as incomplete if its filter uses mipmaps but levels are missing. A
    // 256x256 texture therefore needs lastMipLevel 8 for the mipmap filter; with 3 it gets plain
    // GL_LINEAR.
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                       lastMipLevel == fullChain ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // Plain OpenGL ES 2 samples other sizes only without mipmaps and with clamped edges; the
    // extension lifts both limits.
    if ((!isPowerOfTwo(width) || !isPowerOfTwo(height)) && !m_context->hasExtension("GL_OES_texture_npot")) {
        if (lastMipLevel > 0)
            throw GraphicsException("Mipmapping is not supported with non power-of-two textures");
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    if (!isCompressed(format)) {
        // Reserves storage for each level, which the partial uploads in upload() need. Sides stop
        // at 1: level 5 of 64x16 is 2x1. Compressed levels are skipped because their upload
        // defines the storage itself.
        for (int i = 0; i <= lastMipLevel; ++i)
            gl().TexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(glFormat), std::max(1, width >> i),
                            std::max(1, height >> i), 0, glFormat, glType, nullptr);
    }

    if (usage & USAGE_RENDER_TARGET) {
        gl().GenFramebuffers(1, &m_framebuffer);
        gl().BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_glTexture, 0);
        gl().GenRenderbuffers(1, &m_depthRenderbuffer);
        gl().BindRenderbuffer(GL_RENDERBUFFER, m_depthRenderbuffer);
        gl().RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
        gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                     m_depthRenderbuffer);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // glClear obeys the depth mask, so depth writes must be on for the depth buffer to be
        // cleared. They are off afterwards, whatever they were before.
        setDepthWrite(true);
        setClearColor(1, 0, 1, 0);
        gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        setDepthWrite(false);
        gl().BindRenderbuffer(GL_RENDERBUFFER, 0);
        // Creation ends on framebuffer 0, not on the one bound before, so a caller drawing
        // elsewhere must bind its target again.
        gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    unbindActiveUnit();
}

// Copes with a half-built texture and with repeated calls, because each handle is tested first and
// set to 0 after its delete.
void GL_Texture::releaseDeviceTexture() {
    if (m_glTexture) {
        GLint units = 0;
        gl().GetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
        // Deleting a bound texture makes GL drop the binding without the cache knowing, and GL may
        // reuse the name later, so the units are unbound first. With 32 units this visits 7 down
        // to 0, which leaves unit 0 active.
        for (int unit = std::min(8, static_cast<int>(units)) - 1; unit >= 0; --unit) {
            setActiveTextureUnit(unit);
            unbindActiveUnit();
        }
        gl().DeleteTextures(1, &m_glTexture);
        m_glTexture = 0;
    }
    if (m_depthRenderbuffer) {
        gl().DeleteRenderbuffers(1, &m_depthRenderbuffer);
        m_depthRenderbuffer = 0;
    }
    if (m_framebuffer) {
        gl().DeleteFramebuffers(1, &m_framebuffer);
        m_framebuffer = 0;
    }
    // Waits until GL has finished all its commands, even when there was nothing to delete.
    gl().Finish();
}

void GL_Texture::restoreDeviceTexture() {
    createDeviceTexture(m_createWidth, m_createHeight, m_createLastMipLevel, m_createFormat, m_createUsage);
    // Replayed in the order they were made, so where uploads overlap the latest one wins again.
    for (const auto& data : m_shadowUploads) {
        // Keeps upload() from recording the replayed data, which would append to the list while
        // this loop walks it.
        m_restoring = true;
        upload(data->x, data->y, data->pixels.data(), data->pitch, data->level, data->width, data->height,
               data->format);
        m_restoring = false;
    }
}

void GL_Texture::upload(int x, int y, const void* pixels, size_t pitch, int level, int width, int height,
                        SurfaceFormat format) {
    if (m_context->isShadowingEnabled() && !m_restoring) {
        lang::Ptr<ShadowingSurfaceData> data = new ShadowingSurfaceData;
        data->x = x, data->y = y, data->pitch = pitch, data->level = level;
        data->width = width, data->height = height, data->format = format;
        // The size follows from the format and dimensions, not from the pitch, so the source must
        // hold that many bytes in one run.
        size_t size = format.getImageSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
        const auto* bytes = static_cast<const uint8_t*>(pixels);
        data->pixels.assign(bytes, bytes + size);
        m_shadowUploads.push_back(data);
    }

    setActiveTextureUnit(0);
    bindTexture2D(m_glTexture);
    uint32_t glFormat = 0, glType = 0;
    // For uncompressed data this must match the format the texture was created with, since OpenGL
    // ES 2 does not convert on a partial upload.
    getGLFormat(format, glFormat, glType);
    if (!isCompressed(format)) {
        // Rows must be packed: GL is not told the pitch.
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl().TexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, glFormat, glType, pixels);
    } else {
        // A compressed upload replaces the whole level, so x and y are not used, and width and
        // height must be those of the level.
        auto size = format.getImageSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
        gl().CompressedTexImage2D(GL_TEXTURE_2D, level, glFormat, width, height, 0,
                                  static_cast<GLsizei>(size), pixels);
    }
    gl().Flush();
    unbindActiveUnit();
}

} // namespace gr::gles2
