#include "platform/service_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"

namespace vorla {
namespace {

// What the procedures saw: "name@time" per call, in call order.
struct Log {
    Clock* clock;
    std::vector<std::string> calls;
    void Add(const char* name) {
        calls.push_back(std::string(name) + "@" + std::to_string(ClockNowMs(*clock)));
    }
};

struct Probe {
    Log* log;
    const char* name;
    ServiceTimer* self = nullptr;
    int stopAfter = -1;  // calls before the procedure stops its own timer
    int calls = 0;
    Probe* startOnFirstCall = nullptr;  // a timer the first call starts
    ServiceTimer* started = nullptr;

    static void Call(void* context) {
        Probe& p = *static_cast<Probe*>(context);
        p.log->Add(p.name);
        p.calls++;
        if (p.calls == 1 && p.startOnFirstCall) {
            p.started = StartServiceTimer(*p.log->clock, 7, Call, p.startOnFirstCall);
            p.startOnFirstCall->self = p.started;
        }
        if (p.calls == p.stopAfter) StopServiceTimer(p.self);
    }
};

using Calls = std::vector<std::string>;

// Two timers walk in time order, each at exactly its due times; one step
// that crosses several due times calls them all; ties go in start order.
TEST(VirtualServiceTimer, CallsEveryTimerAtItsDueTimesInOrder) {
    Clock clock = VirtualClock(100);
    Log log{&clock};
    Probe a{&log, "a"}, b{&log, "b"};
    const int64_t live = MemLiveBlocks();
    a.self = StartServiceTimer(clock, 10, Probe::Call, &a);
    AdvanceClock(clock, 5);
    b.self = StartServiceTimer(clock, 5, Probe::Call, &b);
    ASSERT_TRUE(a.self && b.self);
    AdvanceClock(clock, 4);  // 109: nothing due yet
    EXPECT_TRUE(log.calls.empty());
    AdvanceClock(clock, 21);  // to 130 in one step
    EXPECT_EQ(log.calls,
              (Calls{"a@110", "b@110", "b@115", "a@120", "b@120", "b@125", "a@130", "b@130"}));
    EXPECT_EQ(ClockNowMs(clock), 130u);
    StopServiceTimer(a.self);
    log.calls.clear();
    AdvanceClock(clock, 10);
    EXPECT_EQ(log.calls, (Calls{"b@135", "b@140"}));
    StopServiceTimer(b.self);
    AdvanceClock(clock, 100);
    EXPECT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(clock.timers, nullptr);
    EXPECT_EQ(MemLiveBlocks(), live);
}

// A procedure that stops its own timer is not called again and its timer is
// freed; one that starts a timer sees it called one period later, within
// the same step; the other timer goes on undisturbed.
TEST(VirtualServiceTimer, StopAndStartFromInsideTheCall) {
    Clock clock = VirtualClock(0x7FFFFFFFu - 6);  // the walk crosses the wrap
    Log log{&clock};
    Probe a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
    a.stopAfter = 2;
    b.startOnFirstCall = &c;
    c.stopAfter = 2;
    const int64_t live = MemLiveBlocks();
    a.self = StartServiceTimer(clock, 10, Probe::Call, &a);
    b.self = StartServiceTimer(clock, 25, Probe::Call, &b);
    AdvanceClock(clock, 60);
    ASSERT_NE(b.started, nullptr);
    // a: 0x7FFFFFF9 + 10 -> 3 (after the wrap), 13; b at 18, 43; c started
    // at 18: 25, 32 (then it stops itself).
    EXPECT_EQ(log.calls, (Calls{"a@3", "a@13", "b@18", "c@25", "c@32", "b@43"}));
    EXPECT_EQ(a.calls, 2);
    EXPECT_EQ(c.calls, 2);
    StopServiceTimer(b.self);
    EXPECT_EQ(clock.timers, nullptr);
    EXPECT_EQ(MemLiveBlocks(), live);
}

// One procedure stops another timer that is due at the same moment: the
// stopped one is not called even though the walk had it due.
TEST(VirtualServiceTimer, StoppingAnotherTimerDuringTheWalk) {
    Clock clock = VirtualClock(0);
    struct Killer {
        ServiceTimer* victim = nullptr;
        int calls = 0;
        static void Call(void* context) {
            Killer& k = *static_cast<Killer*>(context);
            k.calls++;
            if (k.victim) StopServiceTimer(k.victim);
            k.victim = nullptr;
        }
    } killer;
    int victimCalls = 0;
    ServiceTimer* first = StartServiceTimer(clock, 10, Killer::Call, &killer);
    killer.victim = StartServiceTimer(
        clock, 10, [](void* context) { ++*static_cast<int*>(context); }, &victimCalls);
    AdvanceClock(clock, 30);
    EXPECT_EQ(killer.calls, 3);
    EXPECT_EQ(victimCalls, 0);
    StopServiceTimer(first);
    EXPECT_EQ(clock.timers, nullptr);
}

// On the real clock the procedure runs on a thread of its own until stopped;
// after StopServiceTimer returns, no call is under way or to come.
TEST(RealServiceTimer, CallsUntilStopped) {
    struct State {
        std::atomic<int> calls{0};
        std::atomic<bool> inside{false};
    } state;
    ServiceTimer* timer = StartServiceTimer(
        RealClock(), 1,
        [](void* context) {
            State& s = *static_cast<State*>(context);
            s.inside = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            s.calls++;
            s.inside = false;
        },
        &state);
    ASSERT_NE(timer, nullptr);
    for (int i = 0; i < 10000 && state.calls < 3; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(state.calls, 3);
    StopServiceTimer(timer);
    EXPECT_FALSE(state.inside);
    const int calls = state.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(state.calls, calls);
}

// Stopping from inside the procedure on the timer's own thread, and starting
// a new timer from there, as a device reopened from the service does.
TEST(RealServiceTimer, StopsItselfAndStartsAnother) {
    struct State {
        ServiceTimer* self = nullptr;
        std::atomic<int> calls{0};
        std::atomic<int> secondCalls{0};
        std::atomic<ServiceTimer*> second{nullptr};
        std::atomic<bool> selfKnown{false};
    } state;
    auto call = [](void* context) {
        State& s = *static_cast<State*>(context);
        if (!s.selfKnown) return;
        if (++s.calls == 1) {
            s.second = StartServiceTimer(
                RealClock(), 1, [](void* c) { ++static_cast<State*>(c)->secondCalls; }, &s);
            StopServiceTimer(s.self);
        }
    };
    const int64_t live = MemLiveBlocks();
    state.self = StartServiceTimer(RealClock(), 1, call, &state);
    ASSERT_NE(state.self, nullptr);
    state.selfKnown = true;
    for (int i = 0; i < 10000 && state.secondCalls < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(state.calls, 1);
    EXPECT_GE(state.secondCalls, 2);
    ASSERT_NE(state.second, nullptr);
    StopServiceTimer(state.second);
    // The self-stopped timer frees itself on its thread once the call is over.
    for (int i = 0; i < 10000 && MemLiveBlocks() != live; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(MemLiveBlocks(), live);
}

}  // namespace
}  // namespace vorla
