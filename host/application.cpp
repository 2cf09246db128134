#include "host/application.h"

#include "player/host_api.h"

namespace vorla::host {

Application::Application(Clock& clock) : player(PlatformServices{&clock}) {}

SoundSystem::SoundSystem(Player& p) : player(p) {}

SoundSystem::~SoundSystem() {
    // Every channel stops and the device closes before the application goes.
    HostShutDownSound(player);
}

}  // namespace vorla::host
