/*
 * Declares a label that keeps an address, a highlight colour and a pressed flag, and overrides the
 * touch callbacks and the drawing.
 */
#pragma once

#include "veltra/ui/Label.h"

#include <string>

namespace nbx {

// An underlined label that opens its address when tapped.
class SLinkLabel : public ui::Label {
public:
    SLinkLabel() : SLinkLabel(std::string()) {}
    explicit SLinkLabel(std::string url);
    const char* className() const override { return "SLinkLabel"; }

    const std::string& url() const { return m_url; }
    void setURL(std::string url) { m_url = std::move(url); }
    void setHighlightColor(ui::Color color) { m_highlightColor = color; }
    ui::Color highlightColor() const { return m_highlightColor; }

    void touchesBegan(const ui::Touch& touch) override;
    // The empty override keeps the base class's move handling from running, so a moving finger
    // changes neither m_down nor the colours here.
    void touchesMoved(const ui::Touch&) override {}
    void touchesEnded(const ui::Touch& touch) override;
    void touchesCancelled(const ui::Touch& touch) override;
    bool claimsTaps() const override { return true; }
    void draw(ui::Renderer& renderer) override;

private:
    std::string m_url;
    ui::Color m_color;
    ui::Color m_highlightColor = ui::Color::redColor();
    bool m_down = false;
};

} // namespace nbx
