#include "host/application.h"

#include <cstring>

#include "player/host_api.h"

namespace vorla::host {

Application::Application(Clock& clock) : player(PlatformServices{&clock}) {}

Application::Application(const PlatformServices& services) : player(services) {}

const AudioDeviceProcs& ChooseAudioDevice(const char* setting, std::string& note) {
    note.clear();
    if (setting && std::strcmp(setting, "null") == 0) return kNullAudioDeviceProcs;
    const char* why = nullptr;
    if (SdlAudioAvailable(&why)) return kSdlAudioDeviceProcs;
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
