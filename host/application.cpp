#include "host/application.h"

namespace vorla::host {

Application::Application(Clock& clock) : player(PlatformServices{&clock}) {}

SoundSystem::SoundSystem(const Player& player) : device{player.audio, player.clock} {
    device.procs->open(device, AudioFormat{});
}

SoundSystem::~SoundSystem() {
    // Every channel stops and the device closes before the application goes.
    device.procs->reset(device);
    device.procs->close(device);
}

}  // namespace vorla::host
