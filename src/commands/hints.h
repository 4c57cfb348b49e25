#pragma once

#include <QColor>

namespace corvalen {

// How the controls show their hints: whether at all, after how long, for how long, and on
// which colour. One set for the whole program.
struct HintSettings {
    bool show = true;
    int pause = 500;      // ms before a hint shows
    int hidePause = 2500; // ms it stays
    QColor color{255, 255, 225};
};

inline HintSettings &hints()
{
    static HintSettings settings;
    return settings;
}

} // namespace corvalen
