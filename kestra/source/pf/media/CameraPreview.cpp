/*
 * Keeps a copy of the latest NV12 camera frame and paints it as one textured quad. Handing over a
 * frame touches no GL state: it stores the bytes and raises a flag, and the next draw uploads them
 * into a luma and a chroma texture. Later draws reuse those textures until another frame arrives.
 * The shader program and textures are made by the first draw that has a frame.
 */
#include "CameraPreview.h"

#include "pf/libav/MovieScreen.h"
#include "gr/gles2/GL_Dispatch.h"

namespace pf {

namespace {

using gr::gles2::gl;

// BT.601 video range: Y in 16..235, Cb and Cr in 16..240.
const char* const FRAGMENT_SHADER = R"(
precision mediump float;
varying vec2 v_uv;
uniform sampler2D u_luma;
uniform sampler2D u_chroma;
void main() {
    float y = (texture2D(u_luma, v_uv).r - 16.0 / 255.0) * 1.164;
    vec2 c = texture2D(u_chroma, v_uv).ra - vec2(128.0 / 255.0);
    gl_FragColor = vec4(y + 1.596 * c.y, y - 0.392 * c.x - 0.813 * c.y, y + 2.017 * c.x, 1.0);
}
)";

} // namespace

CameraPreview::CameraPreview() {
    framework::Overlay::add(this);
}

// The program and both textures are made together, so a nonzero program stands for all three; a
// preview that never drew makes no GL call here.
CameraPreview::~CameraPreview() {
    framework::Overlay::remove(this);
    if (m_program) {
        gl().DeleteProgram(m_program);
        gl().DeleteTextures(1, &m_luma);
        gl().DeleteTextures(1, &m_chroma);
    }
}

// The sizes must describe the vector, because draw works out the chroma plane's offset from them
// alone.
void CameraPreview::setFrame(const std::vector<uint8_t>& nv12, int width, int height) {
    m_frame = nv12;
    m_width = width;
    m_height = height;
    m_changed = true;
}

void CameraPreview::draw(int width, int height, float scale) {
    if (m_frame.empty() || width <= 0 || height <= 0) return;
    if (!m_program) {
        m_program = libav::linkQuadProgram(libav::QUAD_VERTEX_SHADER, FRAGMENT_SHADER);
        m_luma = libav::makeQuadTexture();
        m_chroma = libav::makeQuadTexture();
    }
    // Rows are tightly packed. With GL's default alignment of 4, a 638-byte row would be read as
    // 640 bytes and the picture would slant.
    gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (m_changed) {
        gl().BindTexture(GL_TEXTURE_2D, m_luma);
        gl().TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, m_width, m_height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                        m_frame.data());
        gl().BindTexture(GL_TEXTURE_2D, m_chroma);
        // The chroma plane follows width * height luma bytes at half size each way. Each Cb, Cr
        // pair becomes luminance and alpha, which the shader reads as .ra.
        gl().TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, m_width / 2, m_height / 2, 0,
                        GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                        m_frame.data() + static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
        m_changed = false;
    }
    const float s = scale > 0 ? scale : 1;
    // Points become pixels, then clip space: x 100 at scale 2 on an 800-pixel width gives 200 /
    // 800 * 2 - 1 = -0.5. The y axis is flipped because bounds count down from the top.
    const float x0 = m_bounds.x * s / static_cast<float>(width) * 2 - 1;
    const float x1 = (m_bounds.x + m_bounds.width) * s / static_cast<float>(width) * 2 - 1;
    const float y0 = 1 - m_bounds.y * s / static_cast<float>(height) * 2;
    const float y1 = 1 - (m_bounds.y + m_bounds.height) * s / static_cast<float>(height) * 2;
    const float vertices[16] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
    gl().Viewport(0, 0, width, height);
    gl().Disable(GL_BLEND);
    gl().Disable(GL_DEPTH_TEST);
    gl().Disable(GL_CULL_FACE);
    // With no buffer bound, the attribute pointers below read straight from the local vertices
    // array.
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    gl().UseProgram(m_program);
    gl().ActiveTexture(GL_TEXTURE1);
    gl().BindTexture(GL_TEXTURE_2D, m_chroma);
    gl().ActiveTexture(GL_TEXTURE0);
    gl().BindTexture(GL_TEXTURE_2D, m_luma);
    gl().Uniform1i(gl().GetUniformLocation(m_program, "u_luma"), 0);
    gl().Uniform1i(gl().GetUniformLocation(m_program, "u_chroma"), 1);
    gl().EnableVertexAttribArray(0);
    gl().EnableVertexAttribArray(1);
    gl().VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, vertices);
    gl().VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, vertices + 2);
    gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl().DisableVertexAttribArray(0);
    gl().DisableVertexAttribArray(1);
    gl().ActiveTexture(GL_TEXTURE1);
    gl().BindTexture(GL_TEXTURE_2D, 0);
    gl().ActiveTexture(GL_TEXTURE0);
    gl().BindTexture(GL_TEXTURE_2D, 0);
    libav::syncStateCache(m_program, false);
}

} // namespace pf
