// The edge validator the tests and fuzz targets share: a well-formed list
// passes, and each broken rule is reported, wherever in the list it is.
#include "render/edge_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "render/paint.h"

namespace vorla {
namespace {

TEST(EdgeCheck, ReportsEachBrokenRule) {
    Paint paint{};
    const Edge good = {nullptr, nullptr, &paint, nullptr, 10, 20, 15, 100, 20, 200, 0, EvenOdd, 1};
    const std::vector<std::function<void(Edge&)>> breaks = {
        [](Edge& e) { e.y1 = e.y0; },                            // flat
        [](Edge& e) { e.cy = static_cast<int16_t>(e.y1 + 1); },  // control below the end
        [](Edge& e) { e.cy = static_cast<int16_t>(e.y0 - 1); },  // and above the start
        [](Edge& e) { e.x1 = kFarLimit + 1; },
        [](Edge& e) { e.cx = -kFarLimit - 1; },
        [](Edge& e) { e.y1 = static_cast<int16_t>(e.y0 + kMaxCurveHeight + 1); },
        [](Edge& e) { e.direction = 0; },
        [](Edge& e) { e.rule = NonZero + 1; },
        [](Edge& e) { e.paint0 = nullptr; },
    };
    Edge first = good;
    EXPECT_EQ(EdgeListFault(&first), nullptr);
    EXPECT_EQ(EdgeListFault(nullptr), nullptr);
    // A straight piece may be as tall as it likes.
    Edge tall = good;
    tall.straight = 1;
    tall.y1 = static_cast<int16_t>(tall.y0 + kMaxCurveHeight + 100);
    tall.cy = static_cast<int16_t>(tall.y0 + 50);
    EXPECT_EQ(EdgeListFault(&tall), nullptr);
    for (size_t i = 0; i < breaks.size(); i++) {
        SCOPED_TRACE(i);
        Edge broken = good;
        breaks[i](broken);
        first.next = &broken;  // second in the list
        EXPECT_NE(EdgeListFault(&first), nullptr);
        EXPECT_NE(EdgeListFault(&broken), nullptr);
    }
}

}  // namespace
}  // namespace vorla
