#include "fontconfiguration.h"

#include <fontconfig/fontconfig.h>

namespace corvalen {

void loadFontConfiguration()
{
    FcConfig *config = FcConfigCreate();
    if (!config)
        return;
    // The file fontconfig names itself (FONTCONFIG_FILE, or its own default) with all that it
    // includes. A configuration without a cache folder is left to fontconfig, which adds its
    // default ones and warns.
    bool usable = FcConfigParseAndLoad(config, nullptr, FcTrue);
    if (usable) {
        FcStrList *cacheDirs = FcConfigGetCacheDirs(config);
        usable = cacheDirs && FcStrListNext(cacheDirs);
        FcStrListDone(cacheDirs);
    }
    if (usable && FcConfigBuildFonts(config))
        FcConfigSetCurrent(config);
    FcConfigDestroy(config);
}

} // namespace corvalen
