#include "toolbarlayout.h"

namespace corvalen {

std::vector<QRect> placeToolbarItems(const std::vector<int> &widths, int toolbarWidth,
                                     const ToolbarMetrics &metrics)
{
    std::vector<QRect> rects;
    rects.reserve(widths.size());
    int x = metrics.indent;
    int y = metrics.top;
    bool rowEmpty = true;
    for (int width : widths) {
        // A row always takes its first item, however narrow the toolbar.
        if (!rowEmpty && x + width > toolbarWidth - 2) {
            x = 0;
            y += metrics.buttonHeight;
        }
        rects.emplace_back(x, y, width, metrics.buttonHeight);
        x += width;
        rowEmpty = false;
    }
    return rects;
}

} // namespace corvalen
