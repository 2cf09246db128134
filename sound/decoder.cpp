// The decoder factory: one procedure table per compression.
#include "sound/decoder.h"

#include "platform/memory.h"

namespace vorla {

// Picks the procedure table from the format's compression code before allocating, so an
// unsupported compression returns null with nothing to free.
SoundDecoder* CreateSoundDecoder(const SoundDescriptor& descriptor) {
    const SoundDecoderProcs* procs;
    switch (SoundCompressionOf(descriptor.format)) {
        case kSoundRaw:
        case kSoundRawLittle:
            procs = &kRawDecoderProcs;
            break;
        case kSoundAdpcm:
            procs = &kAdpcmDecoderProcs;
            break;
        case kSoundMpeg:
            procs = &kMpegDecoderProcs;
            break;
        default:
            return nullptr;
    }
    SoundDecoder* decoder = MemNew<SoundDecoder>();
    if (!decoder) return nullptr;
    decoder->procs = procs;
    // Kept by address, not copied, so the descriptor must stay alive while the decoder uses it.
    decoder->descriptor = &descriptor;
    return decoder;
}

void DestroySoundDecoder(SoundDecoder* decoder) {
    if (!decoder) return;
    // Runs before the memory goes, because destroy reaches the kind's own state through the
    // decoder.
    if (decoder->procs && decoder->procs->destroy) decoder->procs->destroy(*decoder);
    MemDelete(decoder);
}

}  // namespace vorla
