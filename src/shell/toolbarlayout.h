#pragma once

#include <QRect>
#include <vector>

namespace corvalen {

struct ToolbarMetrics {
    int indent = 4;        // x of the first item
    int top = 4;           // the 2-pixel edge plus 2
    int buttonHeight = 23; // every item's height, also the step between rows
};

// Places items of the given widths one after another; an item that would end further right
// than width - 2 starts a new row at x = 0. Rows after the first lie below a toolbar of fixed
// height and so are out of sight.
std::vector<QRect> placeToolbarItems(const std::vector<int> &widths, int toolbarWidth,
                                     const ToolbarMetrics &metrics = {});

} // namespace corvalen
