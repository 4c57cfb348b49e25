#pragma once

#include <QString>
#include <optional>

class QMimeData;

namespace corvalen {

// The file a drag asks to open: exactly one local file that is no folder. A drag that names
// files or addresses asks for them to be opened, never for its text (the address) to be typed
// in. The name keeps the bytes the address gives, also where they are not valid UTF-8.
std::optional<QString> droppedFileToOpen(const QMimeData &mime);

} // namespace corvalen
