#include "render/stroke.h"

namespace vorla {

void StrokeBuilderInit(StrokeBuilder& builder, Display& display, Edge** edges, bool antiAlias,
                       bool farMode) {
    builder = StrokeBuilder{};
    builder.adder.display = &display;
    builder.adder.edges = edges;
    builder.adder.rule = NonZero;
    builder.adder.farMode = farMode;
    builder.antiAlias = antiAlias;
}

void BeginStroke(StrokeBuilder& builder, int32_t width, Paint* paint) {
    (void)width;
    builder.adder.paint0 = paint;
}

void AddStrokeSegment(StrokeBuilder& builder, const Curve& curve) {
    (void)builder;
    (void)curve;
}

void EndStroke(StrokeBuilder& builder) { (void)builder; }

}  // namespace vorla
