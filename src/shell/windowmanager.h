#pragma once

class QWidget;

namespace corvalen {

// Whether something maximizes a window that asks for it. On X11 that is a window manager that
// says so on the root window (EWMH: a live _NET_SUPPORTING_WM_CHECK and the maximized states
// in _NET_SUPPORTED); a bare X server leaves a window where and as large as it was made.
// Elsewhere (Wayland, the offscreen platform) the platform places its windows itself.
bool windowsGetMaximized(QWidget &window);

// Shows a window maximized, or where nothing would maximize it, covering its screen's
// available area.
void showMaximizedAnywhere(QWidget &window);

} // namespace corvalen
