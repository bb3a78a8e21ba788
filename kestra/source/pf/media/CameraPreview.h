#pragma once

#include "framework/Overlay.h"
#include "pf/CameraController.h"

#include <cstdint>
#include <vector>

namespace pf {

// The camera's live picture: the last NV12 frame turned to RGB by a shader on a quad at the preview
// bounds, drawn by the shell over the game's frame.
class CameraPreview final : public framework::Overlay {
public:
    CameraPreview();
    ~CameraPreview() override;
    CameraPreview(const CameraPreview&) = delete;
    CameraPreview& operator=(const CameraPreview&) = delete;

    void setFrame(const std::vector<uint8_t>& nv12, int width, int height);
    void setBounds(const CameraRect& points) { m_bounds = points; }

    void update(float) override {}
    void draw(int width, int height, float scale) override;
    bool touch(int, int, int) override { return false; }
    bool key(framework::KeyType, bool) override { return false; }
    void applicationDidBecomeActive() override {}

private:
    CameraRect m_bounds;
    std::vector<uint8_t> m_frame;
    int m_width = 0, m_height = 0;
    bool m_changed = false;
    uint32_t m_program = 0;
    uint32_t m_luma = 0, m_chroma = 0;
};

} // namespace pf
