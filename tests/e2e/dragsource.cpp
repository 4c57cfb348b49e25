// A window that starts a drag as soon as the left button is pressed on it, as a file manager
// does: the URLs given on the command line with their addresses as text too, or with --text
// only that text. When the drag ends it prints how ("copy", "move", "link" or "ignore").
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <cstdio>

namespace {

class Source : public QLabel {
public:
    explicit Source(QStringList arguments) : arguments_(std::move(arguments))
    {
        setText(QStringLiteral("Drag from here"));
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("Drag source"));
        resize(240, 120);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *mime = new QMimeData;
        if (arguments_.value(0) == u"--text") {
            mime->setText(arguments_.value(1));
        } else {
            QList<QUrl> urls;
            QStringList addresses;
            for (const QString &argument : arguments_) {
                urls << QUrl(argument);
                addresses << argument;
            }
            mime->setUrls(urls);
            mime->setText(addresses.join(u'\n'));
        }
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        const char *name = action == Qt::CopyAction   ? "copy"
                           : action == Qt::MoveAction ? "move"
                           : action == Qt::LinkAction ? "link"
                                                      : "ignore";
        std::printf("%s\n", name);
        std::fflush(stdout);
    }

private:
    QStringList arguments_;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Source source(app.arguments().mid(1));
    source.show();
    return app.exec();
}
