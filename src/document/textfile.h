#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace corvalen {

// Reads the whole of a regular file. Throws EFOpenError "Cannot open file %s" when it cannot
// be opened, is not a regular file, or reads short; EOutOfMemory when it does not fit.
QByteArray readWholeFile(const QString &path);

// Replaces the file at path with the bytes that produce() returns. The file is created first
// (EFCreateError "Cannot create file %s" when it cannot be), then produce() is called, then
// the bytes are written (EWriteError "Stream write error" when not all of them could be).
// On failure the file on disk is as it was before.
void writeWholeFile(const QString &path, const std::function<QByteArray()> &produce);

} // namespace corvalen
