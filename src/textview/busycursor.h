#pragma once

namespace corvalen {

// The busy cursor over every window of the program while it lives: work that holds the
// window for long (opening, saving, the clipboard's large texts) shows that it is under way.
// Nothing else on screen changes. On X11 the change reaches the server at once, before the
// work begins; for work that ends quickly the cursor is back before it could be seen.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace corvalen
