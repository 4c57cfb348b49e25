#include "textview.h"

#include "droppedfile.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <optional>

namespace corvalen {

namespace {

// Whether the view takes the drag: a file to open when it can hand one on, else plain text.
// A file is always copied, so its source never deletes it.
bool acceptDrag(QDropEvent *event, bool opensFiles)
{
    const QMimeData &mime = *event->mimeData();
    if (mime.hasUrls()) {
        if (!opensFiles || !(event->possibleActions() & Qt::CopyAction) || !droppedFileToOpen(mime))
            return false;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }
    if (!mime.hasText())
        return false;
    event->acceptProposedAction();
    return true;
}

} // namespace

// Text dragged from another program is inserted where it is dropped, as one undo step; a
// dropped file is handed to onFileDropped.
void TextView::dragEnterEvent(QDragEnterEvent *event)
{
    acceptDrag(event, bool(onFileDropped));
}

void TextView::dragMoveEvent(QDragMoveEvent *event)
{
    acceptDrag(event, bool(onFileDropped));
}

void TextView::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasUrls()) {
        const std::optional<QString> path = droppedFileToOpen(*event->mimeData());
        if (!path || !acceptDrag(event, bool(onFileDropped)))
            return;
        // Once the drop is over: the source hears of it before a load or an error box.
        QTimer::singleShot(0, this, [this, file = *path] {
            if (onFileDropped)
                onFileDropped(file);
        });
        activateWindow();
        return;
    }
    const QString dropped = event->mimeData()->text();
    if (dropped.isEmpty())
        return;
    event->acceptProposedAction();
    document_->closeUndoStep();
    moveCaret(positionAt(event->position()), Move::Keep);
    replaceSelection(insertableText(dropped), TextStore::EditKind::Other);
    document_->closeUndoStep();
    activateWindow();
    setFocus(Qt::MouseFocusReason);
}

} // namespace corvalen
