// Placeholder until this piece lands; replaced by its implementation.
#include "platform/service_timer.h"

namespace vorla {

ServiceTimer* StartServiceTimer(Clock&, uint32_t, void (*)(void*), void*) {
    return nullptr;
}
void StopServiceTimer(ServiceTimer*) {}

}  // namespace vorla
