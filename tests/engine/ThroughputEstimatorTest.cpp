#include <gtest/gtest.h>

#include "engine/ThroughputEstimator.h"

namespace vesk::engine {
namespace {

constexpr std::uint64_t MB = 1000000;

TEST(ThroughputEstimator, NeedsTwoSamplesApartInTime) {
    ThroughputEstimator estimator;
    EXPECT_FALSE(estimator.bytesPerSecond());
    EXPECT_FALSE(estimator.secondsLeft(100 * MB));
    estimator.addSample(1.0, 0);
    EXPECT_FALSE(estimator.bytesPerSecond());
    estimator.addSample(1.0, 5 * MB);
    EXPECT_FALSE(estimator.bytesPerSecond()) << "no time has passed";
    EXPECT_FALSE(estimator.secondsLeft(100 * MB));
    estimator.addSample(1.5, 5 * MB);
    ASSERT_TRUE(estimator.bytesPerSecond());
    EXPECT_DOUBLE_EQ(*estimator.bytesPerSecond(), 10.0 * MB);
}

TEST(ThroughputEstimator, SteadySpeedGivesSpeedAndTimeLeft) {
    ThroughputEstimator estimator;
    for (int second = 0; second <= 3; ++second) estimator.addSample(second, second * 20 * MB);
    ASSERT_TRUE(estimator.bytesPerSecond());
    EXPECT_DOUBLE_EQ(*estimator.bytesPerSecond(), 20.0 * MB);
    ASSERT_TRUE(estimator.secondsLeft(100 * MB));
    EXPECT_DOUBLE_EQ(*estimator.secondsLeft(100 * MB), 2.0);
    EXPECT_EQ(estimator.secondsLeft(60 * MB), 0.0);
    EXPECT_EQ(estimator.secondsLeft(10 * MB), 0.0) << "more done than the total";
}

TEST(ThroughputEstimator, FollowsTheRecentSpeedOnly) {
    ThroughputEstimator estimator(5.0);
    std::uint64_t done = 0;
    for (int second = 0; second <= 30; ++second) {
        estimator.addSample(second, done);
        done += second < 20 ? 100 * MB : 10 * MB;  // the disk slows down after 20 s
    }
    ASSERT_TRUE(estimator.bytesPerSecond());
    EXPECT_DOUBLE_EQ(*estimator.bytesPerSecond(), 10.0 * MB);
    ASSERT_TRUE(estimator.secondsLeft(done - 10 * MB + 50 * MB));
    EXPECT_DOUBLE_EQ(*estimator.secondsLeft(done - 10 * MB + 50 * MB), 5.0);
}

TEST(ThroughputEstimator, StalledDiskHasNoTimeLeft) {
    ThroughputEstimator estimator;
    estimator.addSample(0, 7 * MB);
    estimator.addSample(2, 7 * MB);
    ASSERT_TRUE(estimator.bytesPerSecond());
    EXPECT_EQ(*estimator.bytesPerSecond(), 0.0);
    EXPECT_FALSE(estimator.secondsLeft(100 * MB));
}

TEST(ThroughputEstimator, StartsAfreshWhenTimeOrBytesGoBack) {
    for (auto [seconds, bytes] : {std::pair{0.5, 50 * MB}, std::pair{3.0, 1 * MB}}) {
        ThroughputEstimator estimator;
        estimator.addSample(1, 10 * MB);
        estimator.addSample(2, 60 * MB);
        estimator.addSample(seconds, bytes);
        EXPECT_FALSE(estimator.bytesPerSecond()) << seconds << " s, " << bytes << " bytes";
        estimator.addSample(seconds + 1, bytes + 3 * MB);
        ASSERT_TRUE(estimator.bytesPerSecond());
        EXPECT_DOUBLE_EQ(*estimator.bytesPerSecond(), 3.0 * MB);
    }
}

}  // namespace
}  // namespace vesk::cli
