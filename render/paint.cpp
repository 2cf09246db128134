#include "render/paint.h"

namespace vorla {

void ReleasePaint(RenderTarget* target, Paint& paint) {
    if (!paint.built) return;
    if (paint.ramp && target) PoolFree(target->rampPool, paint.ramp);
    paint.ramp = nullptr;
    paint.built = 0;
}

}  // namespace vorla
