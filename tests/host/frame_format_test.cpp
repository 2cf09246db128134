// Choosing the frame buffer's format: the candidates each screen depth
// tries, in order, and which one wins.
#include "host/frame_format.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace vorla::host {
namespace {

using Candidate = std::pair<int, bool>;  // format, bottom-up

struct FakeTimes {
    // A candidate with no entry fails; one with an entry needs at least one time, because Time
    // indexes up to size() - 1.
    std::map<Candidate, std::vector<int64_t>> times;  // one per call, the last repeated
    std::vector<Candidate> calls;
};

// Stands in for the real copy timing: it logs the call and answers from the table found through
// `context`.
int64_t Time(void* context, PixelFormat format, bool bottomUp) {
    FakeTimes& t = *static_cast<FakeTimes*>(context);
    const Candidate c = {format, bottomUp};
    // Counted before this call is logged, so the first call gets index 0. With {900, 500} the
    // first call returns 900 and later ones 500.
    const size_t nth = static_cast<size_t>(std::count(t.calls.begin(), t.calls.end(), c));
    t.calls.push_back(c);
    const auto it = t.times.find(c);
    if (it == t.times.end()) return -1;  // the copy failed
    return it->second[std::min(nth, it->second.size() - 1)];
}

// Each row fixes the whole call sequence, in which the first candidate is timed twice running. A
// copy must be strictly faster to replace the best so far, so ties keep the earlier one, and a
// failure's -1 must not count as a very short time. In the fast 16-bit row 300 is below 0x7000, so
// the 24-bit copy is not tried even though its time of 1 would win.
TEST(FrameFormatTest, CandidateOrdersAndWinners) {
    const bool up = true, down = false;
    const struct {
        const char* what;
        int32_t depth;
        std::map<Candidate, std::vector<int64_t>> times;
        std::vector<Candidate> calls;
        Candidate chosen;
    } cases[] = {
        {"24 bits: the 32-bit top-down copy is fastest",
         24,
         {{{6, up}, {900, 500}}, {{6, down}, {600}}, {{7, up}, {700}}, {{7, down}, {400}}},
         {{6, up}, {6, up}, {6, down}, {7, up}, {7, down}},
         {7, down}},
        {"24 bits: equal times keep the first",
         24,
         {{{6, up}, {500}}, {{6, down}, {500}}, {{7, up}, {500}}, {{7, down}, {500}}},
         {{6, up}, {6, up}, {6, down}, {7, up}, {7, down}},
         {6, up}},
        {"16 bits: a fast 16-bit copy skips the 24-bit one",
         16,
         {{{4, up}, {800}},
          {{4, down}, {900}},
          {{5, up}, {300}},
          {{5, down}, {600}},
          {{6, up}, {1}}},
         {{4, up}, {4, up}, {4, down}, {5, up}, {5, down}, {5, down}},
         {5, up}},
        {"16 bits: every 16-bit copy slower than 0x7000 tries 24 bits",
         16,
         {{{4, up}, {0x7001}},
          {{4, down}, {0x7100}},
          {{5, up}, {0x7200}},
          {{5, down}, {0x7300}},
          {{6, up}, {0x6000}}},
         {{4, up}, {4, up}, {4, down}, {5, up}, {5, down}, {6, up}, {5, down}},
         {6, up}},
        {"32 bits: its own format both ways",
         32,
         {{{7, up}, {200}}, {{7, down}, {100}}},
         {{7, up}, {7, up}, {7, down}},
         {7, down}},
        {"8 bits", 8, {{{3, up}, {10}}, {{3, down}, {20}}}, {{3, up}, {3, up}, {3, down}}, {3, up}},
        {"every copy failing leaves the screen's format bottom-up",
         24,
         {},
         {{6, up}, {6, up}, {6, down}, {7, up}, {7, down}},
         {6, up}},
        {"nothing under the start value of 0x7FF0",
         32,
         {{{7, up}, {0x7FF0}}, {{7, down}, {0x9000}}},
         {{7, up}, {7, up}, {7, down}},
         {7, up}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh log for each row, since Time picks its answer by the number of earlier calls.
        FakeTimes t{c.times, {}};
        const FrameFormatChoice choice = ChooseFrameFormat(c.depth, Time, &t);
        EXPECT_EQ(t.calls, c.calls);
        EXPECT_EQ(Candidate(choice.format, choice.bottomUp), c.chosen);
    }
}

TEST(FrameFormatTest, TodaysScreensGetTheTrueColourFormats) {
    // The offscreen platform's screen, and a 24-bit one timed for real.
    const FrameFormatChoice screen = ScreenFrameFormat();
    // Real timings vary between machines and runs, so either format is accepted.
    EXPECT_TRUE(screen.format == kFormatBgr24 || screen.format == kFormatArgb32);
    QImage target(200, 200, QImage::Format_RGB888);
    const FrameFormatChoice deep = ChooseFrameFormat(
        24,
        [](void* context, PixelFormat format, bool bottomUp) {
            // The lambda captures nothing; the image reaches it through the context pointer.
            return TimeTestCopy(*static_cast<QImage*>(context), format, bottomUp);
        },
        &target);
    EXPECT_TRUE(deep.format == kFormatBgr24 || deep.format == kFormatArgb32);
    // Formats that the choice above did not pick must still copy without failing. Zero passes, as
    // a copy may be too quick to measure; a negative time means failure.
    for (int f = 0; f < kPixelFormats; f++)
        EXPECT_GE(TimeTestCopy(target, static_cast<PixelFormat>(f), false), 0) << f;
}

}  // namespace
}  // namespace vorla::host
