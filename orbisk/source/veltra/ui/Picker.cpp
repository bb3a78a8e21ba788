/*
 * Shows a wheel of text rows with the selected one at the centre, and turns it by touch. The row
 * count and titles are asked from callbacks whenever they are needed, so a change in them shows at
 * the next draw. The end of a touch is turned into a row number, as a drag or as a tap, and goes
 * through spinTo, which reports to onSelect.
 */
#include "veltra/ui/Picker.h"

#include "veltra/ui/Renderer.h"

#include <algorithm>
#include <cmath>

namespace nbx::ui {

Picker::Picker() {
    font.size = 16;
    setBackgroundColor(Color::white(0.98f));
    setClipsToBounds(true);
}

int Picker::rows() const {
    return numberOfRows ? std::max(0, numberOfRows()) : 0;
}

std::string Picker::title(int row) const {
    return titleForRow && row >= 0 && row < rows() ? titleForRow(row) : std::string();
}

// Does not call onSelect; with no rows the selection becomes 0.
void Picker::selectRow(int row, bool) {
    m_selected = std::clamp(row, 0, std::max(0, rows() - 1));
}

void Picker::spinTo(int row) {
    selectRow(row);
    if (onSelect) onSelect(*this, m_selected);
}

// In a frame 200 high with rows of 40, y = 150 gives (150 - 100) / 40 = 1.25, so one row below the
// selection. The result may lie outside the rows; touchesEnded clamps it.
int Picker::rowAt(Point local) const {
    const double offset = (local.y - frame().height / 2) / rowHeight;
    return m_selected + int(std::lround(offset));
}

void Picker::draw(Renderer& renderer) {
    const int count = rows();
    const double centre = frame().height / 2;
    // The selection band.
    renderer.fillRect({0, centre - rowHeight / 2, frame().width, 1}, Color::grey());
    renderer.fillRect({0, centre + rowHeight / 2 - 1, frame().width, 1}, Color::grey());
    const int visible = int(std::ceil(centre / rowHeight)) + 1;
    for (int row = std::max(0, m_selected - visible); row < std::min(count, m_selected + visible + 1); ++row) {
        const std::string text = title(row);
        const Size size = measureText(text, font);
        const double y = centre + (row - m_selected) * rowHeight - size.height / 2;
        const Color color = row == m_selected ? Color::black() : Color::grey();
        renderer.drawText(text, font, color, {std::round((frame().width - size.width) / 2), std::round(y)});
    }
}

void Picker::touchesBegan(const Touch& touch) {
    m_touchStart = touch.locationIn(*this);
}

void Picker::touchesEnded(const Touch& touch) {
    const Point local = touch.locationIn(*this);
    const double dy = local.y - m_touchStart.y;
    // A drag turns the wheel by the rows it travelled; a tap turns it to the row tapped.
    int row = std::abs(dy) > rowHeight / 2 ? m_selected - int(std::lround(dy / rowHeight)) : rowAt(local);
    row = std::clamp(row, 0, std::max(0, rows() - 1));
    if (row != m_selected && rows() > 0) spinTo(row);
}

} // namespace nbx::ui
