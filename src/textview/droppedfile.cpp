#include "droppedfile.h"

#include "document/filename.h"

#include <QMimeData>
#include <QUrl>
#include <sys/stat.h>

namespace corvalen {

std::optional<QString> droppedFileToOpen(const QMimeData &mime)
{
    const QList<QUrl> urls = mime.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return std::nullopt;
    const QUrl &url = urls.front();
    if (!url.host().isEmpty() && url.host() != u"localhost")
        return std::nullopt;
    // toLocalFile() would read the bytes as UTF-8 and lose the others; the encoded path has
    // them all.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    struct stat st {};
    if (bytes.isEmpty() || (::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode)))
        return std::nullopt;
    return fileNameText(bytes);
}

} // namespace corvalen
