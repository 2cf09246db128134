// Placeholder until this piece lands; replaced by its implementation.
#include "sound/decoder.h"

namespace vorla {

SoundDecoder* CreateSoundDecoder(const SoundDescriptor&) {
    return nullptr;
}
void DestroySoundDecoder(SoundDecoder*) {}

}  // namespace vorla
