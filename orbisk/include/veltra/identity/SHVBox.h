#pragma once

#include "veltra/ui/View.h"

#include <cstddef>

namespace nbx {

// A container that lines its children up in one centred row, or in two rows when they do not fit.
class SHVBox : public ui::View {
public:
    const char* className() const override { return "SHVBox"; }

    void setSpacing(double points) { _spacing = points; }
    double spacing() const { return _spacing; }
    bool isTwoRowLayout() const { return _twoRowLayout; }
    double contentSize() const { return _contentSize; }

    // The one-row width of the children; labels take the width of their text first.
    double computeSize();
    void layoutSubviews() override;
    void setupTwoRowLayout();
    size_t calculateElementsInFirstRow() const;
    void setupLayoutForFirstRow(size_t count);
    void setupLayoutForSecondRow(size_t count);
    // Places children [first, end) in a row from start.
    void setUpRowElements(size_t first, size_t end, ui::Point start);

private:
    double _spacing = 0;
    bool _twoRowLayout = false;
    double _contentSize = 0;
    double _size = 0;
};

} // namespace nbx
