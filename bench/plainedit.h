#pragma once

// The plain control the editor is measured beside, set up and loaded the same way offscreen
// and on the X server.

class QPlainTextEdit;
class QString;

namespace bench {

// Wrapped at its width, at word boundaries or anywhere, as the editor wraps; no scroll bars,
// as the editor's text area has none.
void setUpPlainEdit(QPlainTextEdit &edit);
// The file's CP1251 bytes decoded into the control in one piece, CR LF read as LF.
void loadPlainEdit(QPlainTextEdit &edit, const QString &path);

} // namespace bench
