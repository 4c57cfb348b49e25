#pragma once

#include <fontconfig/fontconfig.h>
#include <pthread.h>

namespace corvalen {

// Loads the system's font configuration and fonts as the toolkit's first font use would, less
// the reading of every configuration template the system has installed (fontconfig reads them
// all for the descriptions its listing tool shows), a good part of the start-up. Where the
// configuration cannot be loaded so, nothing is set and the toolkit loads it as usual.
//
// The loading runs on a thread of its own while the toolkit starts, which uses no font; the
// configuration becomes fontconfig's current one on the thread that calls finish(), so the
// toolkit's first font request always finds it. Made before the toolkit; finished, at the
// latest when destroyed, before the first font is asked for. Where no thread can be started
// the configuration is loaded at once.
class FontConfigurationLoad {
public:
    FontConfigurationLoad();
    ~FontConfigurationLoad();
    FontConfigurationLoad(const FontConfigurationLoad &) = delete;
    FontConfigurationLoad &operator=(const FontConfigurationLoad &) = delete;

    // Waits for the loading and makes what it loaded fontconfig's current configuration.
    // Does nothing the second time.
    void finish();

private:
    static void *run(void *self);

    pthread_t thread_{};
    bool started_ = false;
    FcConfig *loaded_ = nullptr;
    bool finished_ = false;
};

} // namespace corvalen
