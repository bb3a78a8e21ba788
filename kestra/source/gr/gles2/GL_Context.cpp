/*
 * Queues 2D shapes, creates and loads textures, images, shaders and primitives, and controls
 * viewport, scissor, render target and captures. Shapes become quads in the batcher and reach GL
 * at a flush, so methods that change what queued quads depend on call flush() first. Rectangles
 * have their origin at the top left, and toGLBox turns them into GL's bottom-left boxes. State is
 * shared through GL_StateCache::current(), which has to match what GL really holds. Cached shaders
 * and dynamic primitives are kept for reuse until the destructor.
 */
#include "gr/gles2/GL_Context.h"

#include "GL_Bindings.h"
#include "ScreenTest.h"
#include "gr/Color.h"
#include "gr/GraphicsException.h"
#include "gr/RenderBatcher.h"
#include "gr/gles2/GL_Device.h"
#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_Image.h"
#include "gr/gles2/GL_Primitive.h"
#include "gr/gles2/GL_Shader.h"
#include "gr/gles2/GL_Texture.h"
#include "img/ImageReader.h"
#include "img/ImageWriter.h"
#include "io/BundleInputStream.h"
#include "io/FileOutputStream.h"
#include "io/PathName.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace gr::gles2 {

namespace {

// Bound by setRenderTarget when it gets no texture. It is file-wide, so all contexts share it.
uint32_t displayFramebuffer = 0;

bool isLandscape(Context::OrientationType orientation) {
    return orientation == Context::LANDSCAPE_RIGHT || orientation == Context::LANDSCAPE_LEFT;
}

// 33 becomes 64, 32 stays 32 and 0 stays 0, so a request without indices still creates a primitive
// without them.
uint64_t roundUpTo32(uint64_t n) {
    return (n + 31) / 32 * 32;
}

// The colour of each of four vertices, components 0 to 255.
void vertexColors(uint32_t color, float colors[16]) {
    const Color c(color);
    for (int i = 0; i < 4; ++i) {
        colors[i * 4] = 255 * c.red();
        colors[i * 4 + 1] = 255 * c.green();
        colors[i * 4 + 2] = 255 * c.blue();
        colors[i * 4 + 3] = 255 * c.alpha();
    }
}

// Gives null for a null texture too, which setRenderTarget relies on to fall back to the display
// framebuffer.
GL_Texture* asGLTexture(Texture* texture) {
    return dynamic_cast<GL_Texture*>(texture);
}

// The last mip level of an image file, whose header may claim any count: one level at least and no
// more than the halvings of its size allow.
int lastMipLevelOf(const img::ImageReader& reader, const std::string& name) {
    const unsigned levels = reader.getMipLevelCount();
    // Counts the halvings until the larger side is 1: a 256x64 image has 8, so up to 9 levels are
    // accepted and the last index is 8. An image of size 0 may have one level.
    unsigned halvings = 0;
    for (unsigned size = std::max(reader.getWidth(), reader.getHeight()); size > 1; size >>= 1)
        ++halvings;
    if (levels < 1 || levels > halvings + 1)
        throw GraphicsException(lang::Format("Invalid mip level count {0} for a {1}x{2} image: {3}",
                                             std::to_string(levels), reader.getWidth(), reader.getHeight(),
                                             name));
    return static_cast<int>(levels) - 1;
}

// Reads every level of reader into target through upload, adding the bytes of the further levels.
template <class Target>
void uploadLevels(img::ImageReader& reader, Target& target, SurfaceFormat format, uint64_t& byteCounter) {
    const unsigned width = reader.getWidth(), height = reader.getHeight();
    std::vector<uint8_t> pixels;
    for (unsigned level = 0; level < reader.getMipLevelCount(); ++level) {
        // The shorter side reaches 0 first and is held at 1: level 2 of an 8x2 image is 2x1.
        const unsigned w = std::max(1u, width >> level), h = std::max(1u, height >> level);
        // Bytes of one row, taken as the size of an image one pixel high.
        const size_t pitch = format.getImageSize(w, 1);
        // readSurface takes no level, so successive calls have to stand for successive levels and
        // none may be skipped.
        reader.readSurface(pixels, format, pitch);
        target.upload(0, 0, pixels.data(), pitch, static_cast<int>(level), static_cast<int>(w),
                      static_cast<int>(h), format);
        // Level 0 has already been counted by createTexture or createImage.
        if (level > 0) byteCounter += format.getImageSize(w, h);
    }
}

} // namespace

bool isBackendAvailable() {
    return true;
}

GL_Context* createContext(int width, int height, Context::OrientationType orientation,
                          GL_Context::PresentCallback presentCallback, void*) {
    // setSize makes the same swap, so both take the size in the same sense.
    if (isLandscape(orientation)) std::swap(width, height);
    return new GL_Context(width, height, orientation, std::move(presentCallback));
}

uint32_t GL_Context::getDisplayFramebuffer() {
    return displayFramebuffer;
}

// Only stores the name. GL sees it at the next setRenderTarget call without a texture.
void GL_Context::setDisplayFramebuffer(uint32_t framebuffer) {
    displayFramebuffer = framebuffer;
}

GL_Context::GL_Context(int width, int height, OrientationType orientation, PresentCallback presentCallback)
    : m_width(width), m_height(height), m_orientation(orientation),
      m_presentCallback(std::move(presentCallback)) {
    GL_StateCache& cache = GL_StateCache::current();
    setFrontFace(GL_CW);
    cache.setCapability(GL_DEPTH_TEST, true);

    // Bring GL to the render state a pass starts from; only enabling is compared.
    const GL_StateCache initial;
    // The default-constructed cache supplies the values, so changing the defaults of GL_StateCache
    // also changes what is sent to GL here. The values are written to the cache and to GL
    // together, because a comparison would trust a cache that may not match the driver yet.
    cache.setCapability(GL_CULL_FACE, initial.cullEnable);
    cache.cullFace = initial.cullFace;
    gl().CullFace(initial.cullFace);
    cache.setCapability(GL_DEPTH_TEST, initial.depthTestEnable);
    cache.depthWriteEnable = initial.depthWriteEnable;
    gl().DepthMask(initial.depthWriteEnable ? GL_TRUE : GL_FALSE);
    cache.depthFunc = initial.depthFunc;
    gl().DepthFunc(initial.depthFunc);
    cache.setCapability(GL_BLEND, initial.blendEnable);
    cache.blendSrc = initial.blendSrc;
    cache.blendDst = initial.blendDst;
    gl().BlendFunc(initial.blendSrc, initial.blendDst);
    cache.program = initial.program;
    gl().UseProgram(initial.program);
    cache.blendEquation = initial.blendEquation;
    gl().BlendEquation(initial.blendEquation);

    setDevice(new GL_Device);
    // toGLBox needs the target height, which the initializer list has already stored.
    setViewport(Rect(0, 0, width, height));
}

GL_Context::~GL_Context() {
    // Queued quads may refer to the shaders and dynamic primitives, so the batcher is reset while
    // these are still held.
    getBatcher().reset();
    m_vertexColorShader = nullptr;
    m_vertexColorAlphaShader = nullptr;
    m_spriteShader = nullptr;
    m_spriteAlphaShader = nullptr;
    m_dynamicPrimitives.clear();
    m_shaderCache.clear();
}

// Splits name into folder and base name: "fx/blur" gives the key "blur" and the file "fx/blur.fx".
// The cache key is the base name alone, without the folder.
Shader* GL_Context::createShader(const std::string& name, int flags) {
    const PathName path(name);
    const std::string key = path.basename();
    const std::string file = PathName(path.getParent().path(), key + ".fx").path();
    // A private shader is a new object for each call and stays out of the cache, so findShader
    // does not see it.
    if (flags == SHADER_PRIVATE) return new GL_Shader(this, key, file, flags);
    // A new key gets a null entry, which is filled below. The first caller receives the cached
    // shader itself, later ones a clone. If loading throws, the entry stays null and the next call
    // tries again.
    lang::Ptr<GL_Shader>& entry = m_shaderCache[key];
    if (entry) return entry->clone();
    entry = new GL_Shader(this, key, file, flags);
    return entry.ptr();
}

// Expects the key that createShader stores, the base name, and returns null instead of loading a
// missing shader.
Shader* GL_Context::findShader(const std::string& name) const {
    auto it = m_shaderCache.find(name);
    return it == m_shaderCache.end() ? nullptr : it->second.ptr();
}

// Maps a requested format to the one the texture is stored in. The loaders ask the reader for that
// stored format, so a P8 file is read as A8B8G8R8. Each result has to map to itself, because
// createImage maps the format and the createTexture call in the GL_Image constructor maps it
// again.
SurfaceFormat GL_Context::getStorageFormat(SurfaceFormat format) const {
    switch (format.type()) {
    case SurfaceFormat::R8G8B8:
        return SurfaceFormat::B8G8R8;
    case SurfaceFormat::A8R8G8B8:
    case SurfaceFormat::P4:
    case SurfaceFormat::P8:
        return SurfaceFormat::A8B8G8R8;
    case SurfaceFormat::ETC1_RGB_4BPP:
        return hasExtension("GL_OES_compressed_ETC1_RGB8_texture") ? format : SurfaceFormat::R5G6B5;
    case SurfaceFormat::RGB_PVRTC_GL_2BPP:
    case SurfaceFormat::RGBA_PVRTC_GL_2BPP:
    case SurfaceFormat::RGB_PVRTC_GL_4BPP:
    case SurfaceFormat::RGBA_PVRTC_GL_4BPP:
        // Decoded in software where the driver cannot sample them.
        return hasExtension("GL_IMG_texture_compression_pvrtc") ? format : SurfaceFormat::A8B8G8R8;
    default:
        return format;
    }
}

// Looks for name as a whole entry of the space-separated extension list. "GL_OES_depth" is not
// found in "GL_OES_depth24", because the character after the match is '2' and neither a space nor
// the end.
bool GL_Context::hasExtension(const char* name) const {
    // An empty name could match without naming anything, and one with a space could span two
    // entries.
    if (!name || !*name || std::strchr(name, ' ')) return false;
    const char* extensions = reinterpret_cast<const char*>(gl().GetString(GL_EXTENSIONS));
    // GetString returns null when it fails, for instance without a current GL context.
    if (!extensions) return false;
    const size_t length = std::strlen(name);
    // The search goes on one character after a partial hit, so a longer name earlier in the list
    // does not hide the exact one behind it.
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

Texture* GL_Context::createTexture(int width, int height, int lastMipLevel, SurfaceFormat format, int usage) {
    auto* texture = new GL_Texture(this, width, height, lastMipLevel, getStorageFormat(format), usage);
    Statistics& statistics = getStatistics();
    statistics.texturesCreated += 1;
    // Counts level 0 in the stored format, not the requested one; uploadLevels adds the further
    // levels.
    statistics.textureBytes +=
        texture->getFormat().getImageSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The list holds plain pointers, not references. A texture has to leave it through
    // untrackTexture before it is destroyed, or releaseDeviceObjects would call into a dead
    // object.
    if (isShadowingEnabled()) m_trackedTextures.push_back(texture);
    return texture;
}

Texture* GL_Context::createCubeTexture(int, int, SurfaceFormat, int) {
    throw GraphicsException("Cube textures not supported");
}

// The GL_Image constructor gets its texture from createTexture, so an image also counts as one
// texture, with its level 0 bytes, in the texture statistics.
Image* GL_Context::createImage(int width, int height, int lastMipLevel, SurfaceFormat format, int usage) {
    auto* image = new GL_Image(this, width, height, lastMipLevel, getStorageFormat(format), usage, false);
    Statistics& statistics = getStatistics();
    statistics.imagesCreated += 1;
    statistics.imageBytes +=
        image->getFormat().getImageSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
    return image;
}

Texture* GL_Context::loadTexture(const std::string& path) {
    lang::Ptr<io::InputStream> stream = new io::BundleInputStream(path);
    img::ImageReader reader(stream, io::detectFileFormat(*stream));
    // lastMipLevelOf runs before createTexture, so a bad level count throws before a texture
    // exists. The unique_ptr frees the texture if a later read throws, and release() hands it to
    // the caller at the end.
    std::unique_ptr<Texture> texture(
        createTexture(static_cast<int>(reader.getWidth()), static_cast<int>(reader.getHeight()),
                      lastMipLevelOf(reader, path), reader.getSurfaceFormat(), 2));
    texture->setName(path);
    uploadLevels(reader, *texture, texture->getFormat(), getStatistics().textureBytes);
    return texture.release();
}

Image* GL_Context::loadImage(io::InputStream* stream, const std::string& name) {
    // A proxy, so that the reader's reference leaves the caller's stream alone.
    lang::Ptr<io::InputStream> proxy = new io::InputStream(stream);
    img::ImageReader reader(proxy, io::detectFileFormat(*proxy));
    std::unique_ptr<Image> image(createImage(static_cast<int>(reader.getWidth()),
                                             static_cast<int>(reader.getHeight()),
                                             lastMipLevelOf(reader, name), reader.getSurfaceFormat(), 2));
    image->getTexture()->setName(name);
    uploadLevels(reader, *image, image->getFormat(), getStatistics().imageBytes);
    return image.release();
}

Primitive* GL_Context::createPrimitive(int type, const VertexFormat& format, uint64_t vertexCount,
                                       uint64_t indexCount, int usage) {
    return new GL_Primitive(this, type, format, vertexCount, indexCount, usage);
}

// Returns the first kept primitive of the same type and vertex format with enough room, or creates
// one. Sizes are rounded up so that slightly larger batches can reuse it: a request for 20
// vertices and 30 indices creates room for 32 of each. The result may therefore be larger than
// asked for. The list keeps the ownership.
Primitive* GL_Context::getDynamicPrimitive(int type, const VertexFormat& format, uint64_t vertexCount,
                                           uint64_t indexCount) {
    for (const auto& primitive : m_dynamicPrimitives) {
        if (primitive->getVertexFormat() == format && primitive->getPrimitiveType() == type &&
            primitive->getVertexCount() >= vertexCount && primitive->getIndexCount() >= indexCount)
            return primitive.ptr();
    }
    // Client memory: the data changes with every batch.
    m_dynamicPrimitives.push_back(new GL_Primitive(this, type, format, roundUpTo32(vertexCount),
                                                   roundUpTo32(indexCount),
                                                   GL_Primitive::USAGE_CLIENT_MEMORY));
    return m_dynamicPrimitives.back().ptr();
}

Shader* GL_Context::getVertexColorShader(bool alpha) {
    // A reference to the chosen member, so the assignment below keeps the shader for later calls
    // and the file is loaded once.
    lang::Ptr<Shader>& shader = alpha ? m_vertexColorAlphaShader : m_vertexColorShader;
    if (!shader)
        shader = createShader(
            PathName(m_effectFolder, alpha ? "2d-vertexcolor-alpha" : "2d-vertexcolor").path(), 0);
    return shader.ptr();
}

// Loaded on first use like the vertex colour shaders. GL_Image falls back to it when a blit names
// no shader.
Shader* GL_Context::getSpriteShader(bool alpha) {
    lang::Ptr<Shader>& shader = alpha ? m_spriteAlphaShader : m_spriteShader;
    if (!shader)
        shader = createShader(PathName(m_effectFolder, alpha ? "2d-sprite-alpha" : "2d-sprite").path(), 0);
    return shader.ptr();
}

Shader* GL_Context::shapeShader(uint32_t color) const {
    // Blending is needed as soon as the colour or the alpha factor of the draw state is not
    // exactly 1.
    const bool blend = Color(color).alpha() != 1.0f || m_drawState.alphaFactor != 1.0f;
    // The getter may load the shader on first use and so cannot be const, hence the cast.
    return const_cast<GL_Context*>(this)->getVertexColorShader(blend);
}

// Gives all four vertices one colour. corners holds x, y and z for each vertex. The quad is only
// queued here.
void GL_Context::addQuad(uint32_t color, const float corners[12], Shader* shader) {
    float colors[16];
    vertexColors(color, colors);
    getBatcher().add(RenderBatcher::BATCH_QUAD, shader, corners, nullptr, colors, nullptr);
}

void GL_Context::drawLine(uint32_t color, int x0, int y0, int x1, int y1, int width) {
    const int dx = x1 - x0, dy = y1 - y0;
    // A line of length 0 has no direction, and the divisions by length below would fail.
    if (dx == 0 && dy == 0) return;
    // Both ends are mapped from the same origin and differ only in the offset, so the draw state
    // transforms them as parts of one shape.
    const math::float3 p0 = m_drawState.mapCorner(float(x0), float(y0), 0, 0, m_viewport);
    const math::float3 p1 = m_drawState.mapCorner(float(x0), float(y0), float(dx), float(dy), m_viewport);
    const float length = std::sqrt(float(dx) * float(dx) + float(dy) * float(dy));
    const float ux = float(dx) / length, uy = float(dy) / length;
    // The scale across the line counts, not the one along it. A horizontal line has ux 1 and uy 0
    // and takes the y scale: width 2 at scale (1, 3) gives 6. Slanted lines mix both scales by the
    // squares of their direction.
    int thickness =
        static_cast<int>(float(width) * (ux * ux * m_drawState.scale[1] + uy * uy * m_drawState.scale[0]));
    // The cast truncates, so width 1 at scale 0.5 would give 0 and the line would vanish.
    if (thickness < 1) thickness = 1;
    const math::float2 n = math::normalize(math::float2(p1.x - p0.x, p1.y - p0.y));
    const float ox = n.y * float(thickness) / float(targetWidth());
    const float oy = n.x * float(thickness) / float(targetHeight());
    const float corners[12] = {p0.x - ox, p0.y + oy, 0.001f, p0.x + ox, p0.y - oy, 0.001f,
                               p1.x - ox, p1.y + oy, 0.001f, p1.x + ox, p1.y - oy, 0.001f};
    if (!isOnScreen(corners, 4)) return;
    addQuad(color, corners, shapeShader(color));
}

void GL_Context::fillRect(uint32_t color, int x, int y, int width, int height, int blend) {
    float corners[12];
    m_drawState.mapRect(float(x), float(y), float(width), float(height), m_viewport, corners);
    if (!isOnScreen(corners, 4)) return;
    // 0 chooses by opacity, 1 forces the alpha shader and other values force the opaque one.
    Shader* shader = blend == 0 ? shapeShader(color) : getVertexColorShader(blend == 1);
    addQuad(color, corners, shader);
}

// Builds the circle from 16 quads around the mapped centre. The radii use the scale and the
// viewport size but not the rotation, which would not change a circle.
void GL_Context::fillCircle(uint32_t color, int x, int y, int radius) {
    const math::float3 q = m_drawState.mapCorner(float(x), float(y), 0, 0, m_viewport);
    // Clip space spans 2 across the viewport: radius 50 at scale 1 in a viewport 400 wide gives
    // 0.25.
    const float rx = float(radius) * 2 * m_drawState.scale[0] / float(m_viewport.right() - m_viewport.left());
    const float ry =
        -float(radius) * 2 * m_drawState.scale[1] / float(m_viewport.bottom() - m_viewport.top());
    // A sixteenth of a full turn in radians, matching the 16 entries of corners; the two have to
    // change together.
    const float step = 0.3926991f;
    float corners[16][12];
    float a0 = 0;
    for (auto& quad : corners) {
        const float am = a0 + step / 2, a1 = a0 + step;
        // The order start, centre, middle, end lets the quad split into two slices that share the
        // edge from the centre to the middle of the arc. The outline thus has 32 sides.
        const float points[4][2] = {{q.x + rx * std::cos(a0), q.y + ry * std::sin(a0)},
                                    {q.x, q.y},
                                    {q.x + rx * std::cos(am), q.y + ry * std::sin(am)},
                                    {q.x + rx * std::cos(a1), q.y + ry * std::sin(a1)}};
        for (int i = 0; i < 4; ++i) {
            quad[i * 3] = points[i][0];
            quad[i * 3 + 1] = points[i][1];
            quad[i * 3 + 2] = 0.001f;
        }
        a0 += step;
    }
    // Tests all 64 corners at once, so the circle is queued whole or not at all.
    if (!isOnScreen(&corners[0][0], 64)) return;
    Shader* shader = shapeShader(color);
    for (const auto& quad : corners)
        addQuad(color, quad, shader);
}

void GL_Context::drawTexturedRect(Image*, const Rect&, int, int, int, int) {}

std::string GL_Context::getVendor() const {
    const GLubyte* text = gl().GetString(GL_VENDOR);
    // A std::string must not be built from a null pointer, so a missing text becomes an empty
    // string.
    return text ? reinterpret_cast<const char*>(text) : "";
}

std::string GL_Context::getVersion() const {
    const GLubyte* text = gl().GetString(GL_VERSION);
    return text ? reinterpret_cast<const char*>(text) : "";
}

std::string GL_Context::getRenderer() const {
    const GLubyte* text = gl().GetString(GL_RENDERER);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// A bound render target takes precedence over the display size. Line thickness, toGLBox and the
// captures depend on this.
int GL_Context::targetWidth() const {
    return m_renderTarget ? m_renderTarget->getWidth() : m_width;
}

int GL_Context::targetHeight() const {
    return m_renderTarget ? m_renderTarget->getHeight() : m_height;
}

// Flips y and keeps the size: Rect(0, 10, 100, 60) on a target 320 high starts at y 320 - 60 = 260
// and becomes Rect(0, 260, 100, 310).
Rect GL_Context::toGLBox(const Rect& rect) const {
    const int x = rect.left(), y = targetHeight() - rect.bottom();
    return Rect(x, y, x + rect.right() - rect.left(), y + rect.bottom() - rect.top());
}

void GL_Context::setViewport(const Rect& rect) {
    // Queued quads were mapped with the old viewport and have to be drawn under it.
    flush();
    // Stored even if GL needs no call, because different rectangles give the same GL box on
    // targets of different heights.
    m_viewport = rect;
    const Rect box = toGLBox(rect);
    GL_StateCache& cache = GL_StateCache::current();
    if (cache.viewport == box) return;
    cache.viewport = box;
    gl().Viewport(box.left(), box.top(), box.right() - box.left(), box.bottom() - box.top());
}

void GL_Context::setScissor(const Rect& rect) {
    flush();
    GL_StateCache& cache = GL_StateCache::current();
    cache.setCapability(GL_SCISSOR_TEST, true);
    const Rect box = toGLBox(rect);
    if (cache.scissor == box) return;
    // An inverted rectangle becomes an empty one, since GL rejects negative sizes.
    const int w = std::max(0, box.right() - box.left()), h = std::max(0, box.bottom() - box.top());
    cache.scissor = Rect(box.left(), box.top(), box.left() + w, box.top() + h);
    gl().Scissor(box.left(), box.top(), w, h);
}

void GL_Context::setRenderTarget(Texture* target) {
    // Quads queued so far belong to the old target.
    flush();
    // Has to be set before setViewport below, because targetWidth, targetHeight and toGLBox read
    // it.
    m_renderTarget = target;
    GL_Texture* texture = asGLTexture(target);
    gl().BindFramebuffer(GL_FRAMEBUFFER, texture ? texture->getFramebuffer() : displayFramebuffer);
    setViewport(Rect(0, 0, targetWidth(), targetHeight()));
}

void GL_Context::setOrientation(OrientationType orientation) {
    if (orientation != m_orientation) m_orientation = orientation;
}

void GL_Context::setFloatPair(const float pair[2]) {
    m_floatPair[0] = pair[0];
    m_floatPair[1] = pair[1];
}

void GL_Context::setPerspective(float fieldOfView, float nearDistance, float farDistance, float aspect) {
    m_projection = math::perspective(fieldOfView, nearDistance, farDistance, aspect);
}

void GL_Context::resetProjection() {
    m_projection = math::float4x4(1.0f);
}

void GL_Context::setSize(int width, int height) {
    // The swap follows the stored orientation, so setOrientation has to come before setSize when
    // both change.
    if (isLandscape(m_orientation)) std::swap(width, height);
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    setViewport(Rect(0, 0, width, height));
}

void GL_Context::present() {
    // Queued quads belong to the frame that the callback is about to present.
    flush();
    if (m_presentCallback) m_presentCallback();
}

void GL_Context::clear(uint32_t color, bool clearColor, bool clearDepth, bool clearStencil) {
    // GL clears only inside the scissor box, so this limits the clear to the clip rectangle. It
    // also flushes, so earlier quads are drawn before the clear and not on top of it.
    setScissor(m_drawState.clipRect);
    GLbitfield mask = 0;
    if (clearColor) {
        const Color c(color);
        setClearColor(c.red(), c.green(), c.blue(), c.alpha());
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (clearDepth) {
        // GL leaves the depth buffer alone while depth writes are off. After a depth clear they
        // are off, whatever they were before.
        setDepthWrite(true);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (clearStencil || mask != 0) gl().Clear(mask | (clearStencil ? GL_STENCIL_BUFFER_BIT : 0));
    if (clearDepth) setDepthWrite(false);
}

void GL_Context::capture(const std::string& path) {
    io::FileOutputStream stream(path);
    capture(&stream, io::getFileFormat(path));
}

void GL_Context::capture(io::OutputStream* stream, io::FileFormat format) {
    // Without this, quads still in the batcher would be absent from the picture.
    flush();
    const int w = targetWidth(), h = targetHeight();
    const size_t rowBytes = size_t(w) * 4;
    std::vector<uint8_t> pixels(rowBytes * size_t(h));
    // Rows of 4-byte pixels are already a multiple of 4 bytes, so GL adds no padding and rowBytes
    // is exact.
    gl().PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl().ReadPixels(m_viewport.left(), h - m_viewport.bottom(), w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());
    // GL reads bottom row first.
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(pixels.begin() + top * rowBytes, pixels.begin() + (top + 1) * rowBytes,
                         pixels.begin() + bottom * rowBytes);
    // The GL_RGBA bytes are passed on as A8B8G8R8, so no channels are swapped here.
    img::ImageWriter::write(*stream, format, pixels.data(), unsigned(w), unsigned(h),
                            SurfaceFormat::A8B8G8R8);
}

// Copies the current target into image, creating it when it is null. An image passed in must have
// exactly the size of the target.
lang::Ptr<Image> GL_Context::captureToImage(lang::Ptr<Image>& image) {
    flush();
    const int w = targetWidth(), h = targetHeight();
    if (!image) {
        auto* made = new GL_Image(this, w, h, 0, getStorageFormat(SurfaceFormat::B8G8R8), 0, true);
        image = made;
        getStatistics().imagesCreated += 1;
        getStatistics().imageBytes += made->getFormat().getImageSize(unsigned(w), unsigned(h));
    }
    if (image->getWidth() != w || image->getHeight() != h)
        throw lang::Exception("Wrong size capture target image");
    auto* texture = static_cast<GL_Texture*>(image->getTexture());
    bindTexture2D(texture->getGLTexture());
    // Copies inside GL, without a trip through client memory, and redefines level 0 as GL_RGB, so
    // no alpha is kept.
    gl().CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, texture->getWidth(), texture->getHeight(), 0);
    // The reference moves to the caller's result: image is null after a normal return, while the
    // exception above leaves it set.
    lang::Ptr<Image> result = image;
    image = nullptr;
    return result;
}

void GL_Context::flipFrontFace() {
    // Quads queued so far have to be drawn with the old winding. A second call of this method
    // undoes the first.
    flush();
    m_frontFace = m_frontFace == GL_CCW ? GL_CW : GL_CCW;
    setFrontFace(m_frontFace);
}

void GL_Context::flush() {
    getBatcher().flush();
}

void GL_Context::releaseDeviceObjects() {
    if (!isShadowingEnabled()) return;
    // Unbinds the textures on units 0 to 7 first, so that neither GL nor the cache still names one
    // that is about to be released.
    for (int unit = 0; unit < 8; ++unit) {
        setActiveTextureUnit(unit);
        bindTexture2D(0);
    }
    // The loop ends on unit 7; bindTexture2D works on the active unit, so unit 0 is made active
    // again.
    setActiveTextureUnit(0);
    for (GL_Texture* texture : m_trackedTextures)
        texture->releaseDeviceTexture();
    // Returns only when GL has carried out the releases.
    gl().Finish();
}

// Counterpart of releaseDeviceObjects over the same list. Textures are tracked only if shadowing
// was on when they were created.
void GL_Context::restoreDeviceObjects() {
    if (!isShadowingEnabled()) return;
    for (GL_Texture* texture : m_trackedTextures)
        texture->restoreDeviceTexture();
    gl().Finish();
}

// Copies the cache, not GL itself. Saving again under the same name replaces the earlier copy.
void GL_Context::saveState(const std::string& name) {
    m_savedStates[name] = GL_StateCache::current();
}

// Puts back the cache without calling GL, so GL itself has to be in the saved state again. An
// unknown name changes nothing.
void GL_Context::restoreState(const std::string& name) {
    auto it = m_savedStates.find(name);
    if (it != m_savedStates.end()) GL_StateCache::current() = it->second;
}

// Makes no GL call. GL has to hold the default values too, or later setters will skip calls that
// are needed.
void GL_Context::resetStateCache() {
    GL_StateCache::current() = GL_StateCache();
}

void GL_Context::setBoneMatrices(const math::float4x4* matrices, int count) {
    // Copies the matrices, so the caller's array may go afterwards. A negative count gives an
    // empty list. GL_Primitive::draw passes them to its triangle sort.
    m_boneMatrices.assign(matrices, matrices + std::max(0, count));
}

// Undoes the tracking by createTexture; a texture that is not in the list is ignored.
void GL_Context::untrackTexture(GL_Texture* texture) {
    m_trackedTextures.erase(std::remove(m_trackedTextures.begin(), m_trackedTextures.end(), texture),
                            m_trackedTextures.end());
}

} // namespace gr::gles2
