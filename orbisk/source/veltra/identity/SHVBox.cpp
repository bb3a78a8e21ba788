/*
 * Arranges children in one centred row, or in two when their widths plus spacing exceed the box.
 * Each layout pass refits labels and totals the widths; on overflow it counts the children for the
 * first row, places them, and starts the second row at the first child's left edge.
 */
#include "veltra/identity/SHVBox.h"

#include "veltra/ui/Label.h"

#include <cmath>

namespace nbx {

double SHVBox::computeSize() {
    double sum = 0;
    for (const auto& child : subviews()) {
        if (auto* label = dynamic_cast<ui::Label*>(child.get())) {
            ui::Rect frame = label->frame();
            const float width = float(ui::measureText(label->text(), label->font()).width);
            frame.width = double(std::floor(width + 0.5f));
            label->setFrame(frame);
        }
        sum += child->frame().width;
    }
    const size_t n = subviews().size();
    return n >= 2 ? sum + _spacing * double(n - 1) : sum;
}

void SHVBox::layoutSubviews() {
    ui::View::layoutSubviews();
    // Reset on each pass and set again before placement, because setUpRowElements reads it to
    // choose the vertical position.
    _twoRowLayout = false;
    _size = bounds().width;
    _contentSize = computeSize();
    if (_contentSize > _size) {
        _twoRowLayout = true;
        setupTwoRowLayout();
    } else {
        setUpRowElements(0, subviews().size(), {(_size - _contentSize) / 2, 0});
    }
}

void SHVBox::setupTwoRowLayout() {
    const size_t count = calculateElementsInFirstRow();
    setupLayoutForFirstRow(count);
    setupLayoutForSecondRow(count);
}

// Returns the index of the child whose width pushes the sum past the box: widths 100, 120 and 150
// in a box of 300 add up to 100, 220 and 370, so the result is 2.
size_t SHVBox::calculateElementsInFirstRow() const {
    double sum = 0;
    for (size_t i = 0; i < subviews().size(); ++i) {
        sum += subviews()[i]->frame().width;
        if (sum > _size) return i;
    }
    return subviews().size();
}

void SHVBox::setupLayoutForFirstRow(size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count && i < subviews().size(); ++i)
        sum += subviews()[i]->frame().width;
    setUpRowElements(0, count, {(_size - sum) / 2, 0});
}

void SHVBox::setupLayoutForSecondRow(size_t count) {
    if (subviews().empty()) return;
    // Reads the frame that the first row has just set, so that row must be placed before this one.
    const ui::Rect first = subviews().front()->frame();
    setUpRowElements(count, subviews().size(), {first.x, first.height});
}

void SHVBox::setUpRowElements(size_t first, size_t end, ui::Point start) {
    double x = start.x;
    const double boxHeight = bounds().height;
    for (size_t i = first; i < end && i < subviews().size(); ++i) {
        ui::View& child = *subviews()[i];
        const ui::Rect f = child.frame();
        // A single row aligns children at the bottom: height 30 in a box of 40 gives y = 10.
        // Children at least as tall as the box, and both rows of a two-row layout, use start.y.
        const double y = f.height >= boxHeight || _twoRowLayout ? start.y : boxHeight - f.height;
        child.setFrame({x, y, f.width, f.height});
        x += f.width + _spacing;
    }
}

} // namespace nbx
