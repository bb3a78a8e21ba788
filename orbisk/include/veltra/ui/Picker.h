#pragma once

#include "veltra/ui/Font.h"
#include "veltra/ui/View.h"

#include <functional>
#include <string>

namespace nbx::ui {

// A one-column wheel of rows from its data source. A drag turns it by the rows it travels, and a tap
// that no recogniser takes turns it to the row tapped; either reports the row.
class Picker : public View {
public:
    Picker();
    const char* className() const override { return "Picker"; }

    std::function<int()> numberOfRows;
    std::function<std::string(int row)> titleForRow;
    std::function<void(Picker&, int row)> onSelect;

    int rows() const;
    std::string title(int row) const;
    int selectedRow() const { return m_selected; }
    // Turns the wheel without reporting; clamped to the rows.
    void selectRow(int row, bool animated = false);
    // Turns the wheel as the finger does, and reports the row.
    void spinTo(int row);
    // The row under a point of the picker's coordinates.
    int rowAt(Point local) const;

    double rowHeight = 32;
    Font font;

    void draw(Renderer& renderer) override;
    void touchesBegan(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;

private:
    int m_selected = 0;
    Point m_touchStart;
};

} // namespace nbx::ui
