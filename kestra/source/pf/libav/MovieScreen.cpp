/*
 * Draws movie pictures, overlay images and plain shapes as textured or coloured quads with one
 * small GLES2 program. A drawing pass runs from begin, which sets the GL state, through the
 * drawing methods, which all end in quad, to end, which clears the bindings and brings the
 * engine's state cache in line with GL. Rectangles are given in points with y down, and the scale
 * passed to begin turns them into pixels. Textures are made on first use and kept until the
 * destructor.
 */
#include "pf/libav/MovieScreen.h"

#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_StateCache.h"
#include "lang/Log.h"
#include "pf/libav/MovieSource.h"

#include <cmath>

namespace pf::libav {

namespace {

using gr::gles2::gl;

const char* const QUAD_VERTEX_SHADER_TEXT = R"(
attribute vec2 a_position;
attribute vec2 a_uv;
varying vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_position, 0.0, 1.0);
}
)";

// u_useTexture is 0 or 1: at 0 mix yields the plain colour, at 1 the texel multiplied by it, so
// one program serves both fills and pictures.
const char* const FRAGMENT_SHADER = R"(
precision mediump float;
varying vec2 v_uv;
uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_useTexture;
void main() {
    vec4 texel = texture2D(u_texture, v_uv);
    gl_FragColor = mix(u_color, texel * u_color, u_useTexture);
}
)";

uint32_t compile(uint32_t type, const char* source) {
    const uint32_t shader = gl().CreateShader(type);
    gl().ShaderSource(shader, 1, &source, nullptr);
    gl().CompileShader(shader);
    GLint ok = 0;
    gl().GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) KESTRA_LOG("VideoPlayer", lang::log::ERROR, "The movie shader does not compile");
    return shader;
}

// Leaves the new texture bound, which image relies on for its upload. GLES2 samples textures whose
// sides are not powers of two only with clamped edges and no mipmaps, so these parameters are
// needed for movie sizes.
uint32_t makeTexture() {
    uint32_t texture = 0;
    gl().GenTextures(1, &texture);
    gl().BindTexture(GL_TEXTURE_2D, texture);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

} // namespace

MovieScreen::~MovieScreen() {
    // Without a current context (a player closed after the shell) the names are simply left.
    if (!m_program) return;
    gl().DeleteProgram(m_program);
    if (m_movieTexture) gl().DeleteTextures(1, &m_movieTexture);
    for (auto& [name, texture] : m_images)
        gl().DeleteTextures(1, &texture);
}

const char* const QUAD_VERTEX_SHADER = QUAD_VERTEX_SHADER_TEXT;

uint32_t linkQuadProgram(const char* vertexShader, const char* fragmentShader) {
    const uint32_t program = gl().CreateProgram();
    const uint32_t vs = compile(GL_VERTEX_SHADER, vertexShader);
    const uint32_t fs = compile(GL_FRAGMENT_SHADER, fragmentShader);
    gl().AttachShader(program, vs);
    gl().AttachShader(program, fs);
    // Attribute locations take effect at link time, so they are bound before it; quad uses 0 and 1
    // directly.
    gl().BindAttribLocation(program, 0, "a_position");
    gl().BindAttribLocation(program, 1, "a_uv");
    gl().LinkProgram(program);
    // A shader still attached is only marked here and goes away with the program.
    gl().DeleteShader(vs);
    gl().DeleteShader(fs);
    return program;
}

uint32_t makeQuadTexture() {
    return makeTexture();
}

// Makes no GL calls: it writes into the engine's cache the state that the caller must already have
// set, so that the engine doesn't skip a change it needs.
void syncStateCache(uint32_t program, bool blend) {
    auto& cache = gr::gles2::GL_StateCache::current();
    cache.program = program;
    cache.arrayBuffer = 0;
    cache.activeTexture = GL_TEXTURE0;
    for (uint32_t& texture : cache.boundTexture2D)
        texture = 0;
    cache.capabilities[GL_DEPTH_TEST] = false;
    cache.capabilities[GL_CULL_FACE] = false;
    cache.capabilities[GL_SCISSOR_TEST] = false;
    cache.capabilities[GL_BLEND] = blend;
    cache.blendEnable = blend;
    cache.blendEquation = GL_FUNC_ADD;
    cache.blendSrc = GL_SRC_ALPHA;
    cache.blendDst = GL_ONE_MINUS_SRC_ALPHA;
    // Out of range, so the engine sets its viewport again.
    cache.viewport = gr::Rect(-10000, -10000, 10000, 10000);
}

// Runs from begin rather than a constructor, since creating the program needs a current GL
// context.
void MovieScreen::ensureProgram() {
    if (m_program) return;
    m_program = linkQuadProgram(QUAD_VERTEX_SHADER, FRAGMENT_SHADER);
    m_colorLocation = gl().GetUniformLocation(m_program, "u_color");
    m_textureLocation = gl().GetUniformLocation(m_program, "u_texture");
    m_useTextureLocation = gl().GetUniformLocation(m_program, "u_useTexture");
}

void MovieScreen::begin(int width, int height, float scale) {
    ensureProgram();
    m_width = width;
    m_height = height;
    m_scale = scale;
    // quad passes pointers to its own memory; with a buffer bound, GL would read them as offsets
    // into that buffer.
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    gl().Viewport(0, 0, width, height);
    gl().Disable(GL_DEPTH_TEST);
    gl().Disable(GL_CULL_FACE);
    gl().Disable(GL_SCISSOR_TEST);
    gl().Enable(GL_BLEND);
    gl().BlendEquation(GL_FUNC_ADD);
    gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl().UseProgram(m_program);
    gl().ActiveTexture(GL_TEXTURE0);
    gl().Uniform1i(m_textureLocation, 0);
}

// Texture 0 means a plain coloured quad. The angle is in radians and, with y down, a positive one
// turns clockwise on screen.
void MovieScreen::quad(const ViewRect& r, uint32_t texture, const std::array<float, 4>& rgba, float angle) {
    // Points to clip space, y down; an optional rotation about the rectangle's centre.
    const float cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const float c = std::cos(angle), s = std::sin(angle);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    float vertices[16];
    for (int i = 0; i < 4; ++i) {
        const float dx = corners[i][0] * r.width / 2, dy = corners[i][1] * r.height / 2;
        const float x = (cx + dx * c - dy * s) * m_scale, y = (cy + dx * s + dy * c) * m_scale;
        // For example, a left edge at 10 points with scale 2 on a 400 pixel wide surface is pixel
        // 20, so 20 / 400 * 2 - 1 = -0.9.
        vertices[i * 4 + 0] = x / static_cast<float>(m_width) * 2 - 1;
        vertices[i * 4 + 1] = 1 - y / static_cast<float>(m_height) * 2;
        // Maps corners from -1..1 to 0..1, with v = 0 at the top, so the first row of pixels is
        // drawn uppermost.
        vertices[i * 4 + 2] = (corners[i][0] + 1) / 2;
        vertices[i * 4 + 3] = (corners[i][1] + 1) / 2;
    }
    gl().EnableVertexAttribArray(0);
    gl().EnableVertexAttribArray(1);
    // The stride of 16 bytes is four floats: position, then texture coordinates. The local array
    // suffices because DrawArrays reads it before returning.
    gl().VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, vertices);
    gl().VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, vertices + 2);
    gl().BindTexture(GL_TEXTURE_2D, texture);
    gl().Uniform4f(m_colorLocation, rgba[0], rgba[1], rgba[2], rgba[3]);
    gl().Uniform1f(m_useTextureLocation, texture ? 1.0f : 0.0f);
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void MovieScreen::fill(const ViewRect& rect, const std::array<float, 4>& rgba) {
    quad(rect, 0, rgba);
}

// Two bars centred in the rectangle and turned 45 degrees either way; a size of 40 gives bars 40
// by 5.
void MovieScreen::cross(const ViewRect& rect, float size) {
    const float bar = size / 8;
    const ViewRect r{rect.x + (rect.width - size) / 2, rect.y + (rect.height - bar) / 2, size, bar};
    quad(r, 0, {1, 1, 1, 1}, 0.785398f);
    quad(r, 0, {1, 1, 1, 1}, -0.785398f);
}

void MovieScreen::spinner(float x, float y) {
    // The turn advances per call, not by time, so the speed follows the drawing rate: about 42
    // calls make a full circle.
    m_spin += 0.15f;
    quad({x - 18, y - 3, 36, 6}, 0, {1, 1, 1, 1}, m_spin);
}

void MovieScreen::image(const OverlayImage& picture, const ViewRect& rect, float alpha) {
    if (picture.width <= 0 || picture.height <= 0 || alpha <= 0) return;
    // Images are cached by name: the pixels are converted and uploaded once, and later calls with
    // the same name draw that texture whatever pixels they bring.
    uint32_t& texture = m_images[picture.name];
    if (!texture) {
        texture = makeTexture();
        // A8R8G8B8 words are B, G, R, A bytes in memory on this little-endian platform.
        std::vector<uint8_t> rgba(picture.pixels.size() * 4);
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            const uint32_t p = picture.pixels[i];
            // For example, 0x80FF0000 becomes the bytes FF, 00, 00, 80: red at half alpha.
            rgba[i * 4 + 0] = static_cast<uint8_t>(p >> 16);
            rgba[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
            rgba[i * 4 + 2] = static_cast<uint8_t>(p);
            rgba[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
        }
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA,
                        GL_UNSIGNED_BYTE, rgba.data());
    }
    quad(rect, texture, {1, 1, 1, alpha});
}

void MovieScreen::upload(const VideoFrame& frame) {
    // An empty frame leaves the previous picture in place.
    if (frame.rgba.empty()) return;
    if (!m_movieTexture) m_movieTexture = makeTexture();
    gl().BindTexture(GL_TEXTURE_2D, m_movieTexture);
    gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Storage is allocated only when the size changes; frames of the same size overwrite the
    // existing texture.
    if (frame.width != m_movieWidth || frame.height != m_movieHeight) {
        gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame.width, frame.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        frame.rgba.data());
        m_movieWidth = frame.width;
        m_movieHeight = frame.height;
    } else {
        gl().TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE,
                           frame.rgba.data());
    }
}

// Fits the picture inside the rectangle, keeping its proportions and centring it. A 1920 by 1080
// movie in a 1024 by 768 rectangle is drawn 1024 by 576, with 96 points free above and below.
void MovieScreen::movie(const ViewRect& rect, float alpha) {
    if (!m_movieTexture || m_movieWidth <= 0 || m_movieHeight <= 0) return;
    const float fit = std::min(rect.width / static_cast<float>(m_movieWidth),
                               rect.height / static_cast<float>(m_movieHeight));
    const float w = static_cast<float>(m_movieWidth) * fit, h = static_cast<float>(m_movieHeight) * fit;
    quad({rect.x + (rect.width - w) / 2, rect.y + (rect.height - h) / 2, w, h}, m_movieTexture,
         {1, 1, 1, alpha});
}

void MovieScreen::end() {
    // The attribute pointers still refer to quad's finished stack array, so later draws must not
    // find them enabled.
    gl().DisableVertexAttribArray(0);
    gl().DisableVertexAttribArray(1);
    // What the engine's cache believes must match GL again.
    gl().BindTexture(GL_TEXTURE_2D, 0);
    syncStateCache(m_program, true);
}

} // namespace pf::libav
