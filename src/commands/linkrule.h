#pragma once

#include "shortcut.h"

#include <QString>
#include <optional>

namespace corvalen {

// What a menu item or tool button declares for the properties a command can give it.
struct DeclaredValues {
    QString caption{};
    QString hint{};
    int imageIndex = -1;
    ShortCut shortCut = scNone;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
};

// The item's own values after linking: empty where the declared value was still the kind's
// default, so the command's value shows through, now and after every change of the command.
struct OwnValues {
    std::optional<QString> caption;
    std::optional<QString> hint;
    std::optional<int> imageIndex;
    std::optional<ShortCut> shortCut;
    std::optional<bool> enabled;
    std::optional<bool> visible;
    std::optional<bool> checked;
};

enum class LinkedKind { MenuItem, ToolButton };

// A tool button's caption also counts as unset while it is its own name.
inline OwnValues ownValues(LinkedKind kind, const QString &name, const DeclaredValues &declared)
{
    OwnValues own;
    const bool captionDefault =
        declared.caption.isEmpty() || (kind == LinkedKind::ToolButton && declared.caption == name);
    if (!captionDefault)
        own.caption = declared.caption;
    if (!declared.hint.isEmpty())
        own.hint = declared.hint;
    if (declared.imageIndex != -1)
        own.imageIndex = declared.imageIndex;
    // A tool button has no shortcut of its own: it always shows its command's.
    if (kind == LinkedKind::MenuItem && declared.shortCut != scNone)
        own.shortCut = declared.shortCut;
    if (!declared.enabled)
        own.enabled = false;
    if (!declared.visible)
        own.visible = false;
    if (declared.checked)
        own.checked = true;
    return own;
}

} // namespace corvalen
