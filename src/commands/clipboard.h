#pragma once

#include <QObject>
#include <QString>

namespace corvalen {

// The system clipboard as the edit commands ask it: the last format asked about is remembered
// with its answer until the clipboard announces new contents, because asking the system
// means a round trip to the clipboard's owner.
class Clipboard : public QObject {
    Q_OBJECT
public:
    static Clipboard &instance();
    bool provides(const QString &mimeType);
    int systemQueries() const { return queries_; }

private:
    Clipboard();
    void contentsChanged();

    QString askedType_;
    bool answer_ = false;
    bool cached_ = false;
    int queries_ = 0;
};

} // namespace corvalen
