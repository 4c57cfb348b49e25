#include "windowmanager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace corvalen {

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> own(Reply *reply)
{
    return Owned<Reply>(reply, &std::free);
}

xcb_get_property_cookie_t askProperty(xcb_connection_t *connection, xcb_window_t window,
                                      xcb_atom_t property, xcb_atom_t type)
{
    return xcb_get_property(connection, false, window, property, type, 0, 4096);
}

// The asked property's values of type WINDOW or ATOM (32-bit ids), empty when there is none.
std::vector<quint32> ids(xcb_connection_t *connection, xcb_get_property_cookie_t cookie,
                         xcb_atom_t type)
{
    // An error (a window that is gone) is taken here, not left to the toolkit to report.
    xcb_generic_error_t *error = nullptr;
    const auto reply = own(xcb_get_property_reply(connection, cookie, &error));
    std::free(error);
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto *values = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    return std::vector<quint32>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace

bool windowsGetMaximized(QWidget &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return true;
    xcb_connection_t *connection = x11->connection();

    // The requests go out together and are answered in one round trip.
    const std::array<const char *, 4> names = {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED",
                                               "_NET_WM_STATE_MAXIMIZED_VERT",
                                               "_NET_WM_STATE_MAXIMIZED_HORZ"};
    std::array<xcb_intern_atom_cookie_t, 4> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(connection, false, uint16_t(strlen(names[i])), names[i]);
    const auto tree = own(xcb_query_tree_reply(
        connection, xcb_query_tree(connection, xcb_window_t(window.winId())), nullptr));
    std::array<xcb_atom_t, 4> atoms{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto reply = own(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    if (!tree)
        return true; // no answer at all: leave the window to the usual way

    // A window manager that has gone leaves its check on the root, naming a window that is
    // no longer there or no longer names itself. The root's two properties are asked together.
    const auto supportedCookie = askProperty(connection, tree->root, atoms[1], XCB_ATOM_ATOM);
    const std::vector<quint32> check =
        ids(connection, askProperty(connection, tree->root, atoms[0], XCB_ATOM_WINDOW),
            XCB_ATOM_WINDOW);
    const std::vector<quint32> supported = ids(connection, supportedCookie, XCB_ATOM_ATOM);
    if (check.size() != 1 ||
        ids(connection, askProperty(connection, check[0], atoms[0], XCB_ATOM_WINDOW),
            XCB_ATOM_WINDOW) != std::vector<quint32>{check[0]})
        return false;
    const auto has = [&supported](xcb_atom_t atom) {
        return std::find(supported.begin(), supported.end(), atom) != supported.end();
    };
    return has(atoms[2]) && has(atoms[3]);
}

void showMaximizedAnywhere(QWidget &window)
{
    if (windowsGetMaximized(window)) {
        window.showMaximized();
        return;
    }
    if (const QScreen *screen = window.screen())
        window.setGeometry(screen->availableGeometry());
    window.show();
}

} // namespace corvalen
