#pragma once

namespace corvalen {

// What a screen reader reads of the platform's own controls: tool buttons by their caption,
// separators as separators, panels and status panels as labels, menu items by their caption
// with the shortcut as their key binding, the main window as a frame and the others as
// dialogs, line edits (the file dialogs' among them) as text read in whole lines, words and
// characters. Installed once, by the application object before any window is made.
void installAccessibility();

} // namespace corvalen
