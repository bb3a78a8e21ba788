#pragma once

#include "pf/libav/KesVideoPlayerDelegate.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace pf::libav {

struct VideoFrame;

// The vertex shader of every quad: a_position in clip space, a_uv passed on as v_uv.
extern const char* const QUAD_VERTEX_SHADER;
// After drawing straight on GL: what the engine's state cache believes, made true (no textures
// bound, blending as given with source alpha, no depth, cull or scissor test).
void syncStateCache(uint32_t program, bool blend);
// A GLES2 program from two shader texts with the attributes a_position (0) and a_uv (1).
uint32_t linkQuadProgram(const char* vertexShader, const char* fragmentShader);
// A linear, edge-clamped 2D texture, left bound.
uint32_t makeQuadTexture();

// Draws the player's backdrop, movie texture and overlay images as quads in points, straight on
// OpenGL ES 2 after the game's frame; tells the engine's state cache what it changed.
class MovieScreen {
public:
    MovieScreen() = default;
    ~MovieScreen();
    MovieScreen(const MovieScreen&) = delete;
    MovieScreen& operator=(const MovieScreen&) = delete;

    void begin(int width, int height, float scale);
    void fill(const ViewRect& rect, const std::array<float, 4>& rgba);
    // An "x" of two bars, for a close button without an image.
    void cross(const ViewRect& rect, float size);
    void spinner(float x, float y);
    void image(const OverlayImage& image, const ViewRect& rect, float alpha);
    void upload(const VideoFrame& frame);
    // The last uploaded picture, fitted into rect with its aspect kept.
    void movie(const ViewRect& rect, float alpha = 1);
    void end();

private:
    void quad(const ViewRect& rect, uint32_t texture, const std::array<float, 4>& rgba, float angle = 0);
    void ensureProgram();

    uint32_t m_program = 0;
    uint32_t m_movieTexture = 0;
    int m_movieWidth = 0, m_movieHeight = 0;
    std::map<std::string, uint32_t> m_images;
    int m_width = 0, m_height = 0;
    float m_scale = 1;
    float m_spin = 0;
    int m_colorLocation = -1, m_textureLocation = -1, m_useTextureLocation = -1;
};

} // namespace pf::libav
