// The pause and clock stand-ins: a virtual clock counts pauses and moves on instead of sleeping.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "sandbox.hpp"

namespace {

struct VirtualClock : ::testing::Test {
    // Clock mode and pause counts belong to the whole process, so each test hands the real clock
    // back for the next.
    void TearDown() override { PLATClockReal(); }
};

TEST_F(VirtualClock, PausesMoveTheClockWithoutSleeping)
{
    PLATClockVirtual(1000);
    double before = velmtest::MonotonicSeconds();
    PLATPause(30);
    PLATPauseMs(1500);
    EXPECT_LT(velmtest::MonotonicSeconds() - before, 1.0);
    EXPECT_EQ(PLATPauseCount(), 2u);
    EXPECT_EQ(PLATPauseTotalMs(), 31500u);
    // The clock stands at 1031.5 s after both pauses, and the seconds reading drops the half.
    EXPECT_EQ(PLATTimeNow(), 1031);
}

TEST_F(VirtualClock, RealClockSleepsAndCountsAfresh)
{
    PLATClockVirtual(5);
    PLATPause(2);
    PLATClockReal();
    EXPECT_EQ(PLATPauseCount(), 0u);
    double before = velmtest::MonotonicSeconds();
    PLATPauseMs(20);
    EXPECT_GE(velmtest::MonotonicSeconds() - before, 0.019);
    EXPECT_EQ(PLATPauseCount(), 1u);
    time_t now = time(nullptr);
    // The two readings may fall on either side of a second's turn, hence the tolerance of one.
    EXPECT_LE(std::abs((long)(PLATTimeNow() - now)), 1L);
}

}  // namespace
