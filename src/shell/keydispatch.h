#pragma once

class QKeyEvent;
class QWidget;

namespace corvalen {

class Form;

// Routes a key press before the focused control sees it: a key the control keeps goes to it;
// any other is offered to the shortcuts of the window holding the focus, then to the main
// window's; then to the window's dialog keys. True when the key was used up.
bool dispatchKey(Form *mainForm, QWidget *receiver, QKeyEvent *event);

} // namespace corvalen
