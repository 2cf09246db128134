#include "host/application.h"

#include <dlfcn.h>

#include <cstring>

#include "host/clipboard.h"
#include "player/host_api.h"

namespace vorla::host {

namespace {

// vorla's fields copy and paste through the desktop's clipboard unless the
// services name another; the player's own address is all the clipboard
// keeps of it, so it may be taken before the player is made.
PlatformServices WithDesktopClipboard(PlatformServices services, Player* player) {
    if (services.clipboard == &kInProcessClipboardProcs) {
        services.clipboard = &kQtClipboardProcs;
        services.clipboardContext = player;
    }
    return services;
}

}  // namespace

Application::Application(Clock& clock)
    : player(WithDesktopClipboard(PlatformServices{&clock}, &player)) {}

Application::Application(const PlatformServices& services)
    : player(WithDesktopClipboard(services, &player)) {}

namespace {

// ALSA's error handler has this type; it is variadic, as in the C library.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Whether SDL can open an output device, without the complaints ALSA's
// library writes to stderr on a machine with no sound card while SDL looks
// for one: the one line of ChooseAudioDevice says what matters. SDL loads
// the same library, so its handler is set here for the look.
bool SdlAvailableQuietly(const char** why) {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    using SetHandler = int (*)(AlsaErrorHandler);
    SetHandler set =
        alsa ? reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")) : nullptr;
    if (set) set(IgnoreAlsaError);
    const bool available = SdlAudioAvailable(why);
    if (set) set(nullptr);  // ALSA's own handler again
    if (alsa) dlclose(alsa);
    return available;
}

}  // namespace

const AudioDeviceProcs& ChooseAudioDevice(const char* setting, std::string& note) {
    note.clear();
    if (setting && std::strcmp(setting, "null") == 0) return kNullAudioDeviceProcs;
    const char* why = nullptr;
    if (SdlAvailableQuietly(&why)) return kSdlAudioDeviceProcs;
    note = std::string("vorla: no sound output (") + (why && *why ? why : "no audio device") +
           "); playing without sound";
    return kNullAudioDeviceProcs;
}

SoundSystem::SoundSystem(Player& p) : player(p) {}

SoundSystem::~SoundSystem() {
    // Every channel stops and the device closes before the application goes.
    HostShutDownSound(player);
}

}  // namespace vorla::host
