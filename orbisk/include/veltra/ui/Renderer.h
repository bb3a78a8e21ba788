#pragma once

#include "veltra/ui/Font.h"
#include "veltra/ui/Geometry.h"
#include "veltra/ui/Image.h"

#include <memory>
#include <string>
#include <vector>

namespace gr {
class Context;
}

namespace nbx::ui {

class View;

// Draws a view tree through the engine's context: quads and labels through its batcher, clipping by
// its clip rectangle, opacity multiplied down the tree. Coordinates given to the drawing calls are
// points in the current view's coordinates.
class Renderer {
public:
    Renderer(gr::Context* context, double scale);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Lays out and draws view and its subviews, with view's frame origin at origin (screen points).
    void drawTree(View& view, Point origin = {});

    void fillRect(Rect rect, Color color);
    void strokeRect(Rect rect, double width, Color color);
    void fillCircle(Point centre, double radius, Color color);
    void drawImage(const Image& image, Rect rect);
    // One line of text with its top left at point.
    void drawText(const std::string& text, const Font& font, Color color, Point point);
    // Whether the image loads from the bundle (cached per name).
    bool hasImage(const std::string& name);

    gr::Context* context() const { return m_context; }
    double scale() const { return m_scale; }

private:
    class Impl;
    void drawView(View& view, Point origin, float opacity, Rect clip);
    void drawBitmap(const Image& image, Rect rect);
    int px(double points) const;

    gr::Context* m_context;
    double m_scale;
    Point m_origin;
    float m_opacity = 1;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nbx::ui
