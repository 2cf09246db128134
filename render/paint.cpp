/*
 * Gives back what finishing attached to a paint, once per build.
 */
#include "render/paint.h"

#include "render/bitmap_paint.h"

namespace vorla {

void ReleasePaint(RenderTarget* target, Paint& paint) {
    if (!paint.built) return;
    if (paint.ramp && target) PoolFree(target->rampPool, paint.ramp);
    paint.ramp = nullptr;
    // The kind must not have changed since FinishPaint, or bitmap resources stay held.
    if (paint.kind == PaintBitmap) ReleaseBitmapPaint(target, paint);
    paint.built = 0;
}

}  // namespace vorla
