// The raised priority of a hand-driven line pattern, on the real clock: a thread's own
// scheduling (realtime ones included) is exactly what it has again afterwards.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "RaisedPriority.h"

namespace {

struct Scheduling {
    int policy = SCHED_OTHER;
    int priority = 0;
    bool operator==(const Scheduling&) const = default;
};

Scheduling Current() {
    Scheduling s;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &s.policy, &param);
    s.priority = param.sched_priority;
    return s;
}

// Whether this user may put a thread under realtime scheduling at the given level (root,
// CAP_SYS_NICE or an rtprio limit); an ordinary user usually may not.
bool MayUseRealtime(int level) {
    bool permitted = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = level;
        permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    return permitted;
}

TEST(RaisedPriority, PutsBackTheThreadsOwnPolicyAndPriority) {
    const int raisedLevel = sched_get_priority_max(SCHED_FIFO) / 2;
    const bool mayRaise = MayUseRealtime(raisedLevel);
    const Scheduling cases[] = {
        {SCHED_OTHER, 0},
        {SCHED_BATCH, 0},
        {SCHED_FIFO, 10},
        {SCHED_RR, raisedLevel + 20},  // already above the raised level: never lowered
    };
    for (const Scheduling& original : cases) {
        SCOPED_TRACE(original.policy);
        bool started = true;
        Scheduling during, after;
        std::thread([&] {
            sched_param param{};
            param.sched_priority = original.priority;
            if (pthread_setschedparam(pthread_self(), original.policy, &param) != 0) {
                started = false;
                return;
            }
            {
                RaisedPriority raised;
                during = Current();
            }
            after = Current();
        }).join();
        if (!started) continue;  // a realtime start is not this user's to choose
        EXPECT_EQ(after, original);
        if (!mayRaise) {
            // Refused: the thread simply goes on as it was.
            EXPECT_EQ(during, original);
            continue;
        }
        EXPECT_TRUE(during.policy == SCHED_FIFO || during.policy == SCHED_RR);
        EXPECT_GE(during.priority, std::max(original.priority, raisedLevel));
    }
    if (!mayRaise) std::printf("realtime refused to this user: only the put-back was checked\n");
}

}  // namespace
