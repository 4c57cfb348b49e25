#include "fontconfiguration.h"

#include <sched.h>

namespace corvalen {

namespace {

// The configuration ready to be made current, or null where fontconfig is better left to
// load its own.
FcConfig *loadConfiguration()
{
    FcConfig *config = FcConfigCreate();
    if (!config)
        return nullptr;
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
        return config;
    FcConfigDestroy(config);
    return nullptr;
}

} // namespace

FontConfigurationLoad::FontConfigurationLoad()
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        // A new thread waits on its parent's processor until the scheduler moves it, which it
        // may not do before the start is over: it is put on another one of those allowed.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const int here = sched_getcpu();
        if (here >= 0 && here < CPU_SETSIZE &&
            sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1) {
            CPU_CLR(here, &allowed);
            pthread_attr_setaffinity_np(&attributes, sizeof allowed, &allowed);
        }
        started_ = pthread_create(&thread_, &attributes, &FontConfigurationLoad::run, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started_)
        loaded_ = loadConfiguration();
}

void *FontConfigurationLoad::run(void *self)
{
    auto *load = static_cast<FontConfigurationLoad *>(self);
    load->loaded_ = loadConfiguration();
    return nullptr;
}

FontConfigurationLoad::~FontConfigurationLoad()
{
    finish();
}

void FontConfigurationLoad::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (started_)
        pthread_join(thread_, nullptr);
    if (!loaded_)
        return;
    FcConfigSetCurrent(loaded_);
    FcConfigDestroy(loaded_);
    loaded_ = nullptr;
}

} // namespace corvalen
