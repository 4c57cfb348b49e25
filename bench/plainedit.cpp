/*
 * Prepares a QPlainTextEdit and fills it with a file's text in a single call.
 */
#include "plainedit.h"

#include "plainformat.h"

#include "document/codepage.h"
#include "document/textfile.h"

#include <QPlainTextEdit>

namespace bench {

void setUpPlainEdit(QPlainTextEdit &edit)
{
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void loadPlainEdit(QPlainTextEdit &edit, const QString &path)
{
    // The bytes are read and decoded before setPlainText runs, so a read that throws leaves the
    // control's text unchanged.
    edit.setPlainText(
        decodeDocument(corvalen::readWholeFile(path), *corvalen::CodePage::byName(u"CP1251")));
}

} // namespace bench
