/*
 * Answers format questions from a cache of one entry, which provides fills and the dataChanged
 * signal empties.
 */
#include "clipboard.h"

#include "base/hooks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace corvalen {

Clipboard &Clipboard::instance()
{
    // The QGuiApplication must exist before the first call, since the constructor takes it as
    // parent.
    static Clipboard *clipboard = new Clipboard;
    return *clipboard;
}

Clipboard::Clipboard() : QObject(QGuiApplication::instance())
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &Clipboard::contentsChanged);
}

void Clipboard::contentsChanged()
{
    cached_ = false;
    askedType_.clear();
    // The announcement is no input event: the commands would otherwise wait for the next one.
    requestIdleStep();
}

bool Clipboard::provides(const QString &mimeType)
{
    // A negative answer is cached too. Asking for A, B and A again makes three system queries.
    if (cached_ && askedType_ == mimeType)
        return answer_;
    ++queries_;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    answer_ = data && data->hasFormat(mimeType);
    askedType_ = mimeType;
    cached_ = true;
    return answer_;
}

} // namespace corvalen
