#pragma once

namespace corvalen {

// Loads the system's font configuration and fonts as the toolkit's first font use would, less
// the reading of every configuration template the system has installed (fontconfig reads them
// all for the descriptions its listing tool shows), a good part of the start-up. Where the
// configuration cannot be loaded so, nothing is set and the toolkit loads it as usual. Call
// before the toolkit is made.
void loadFontConfiguration();

} // namespace corvalen
