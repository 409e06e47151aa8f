// Shared constants, the zero-crossing rate and the effective duration.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Utilities.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

TEST(FrameConstants, ExactValues) {
    EXPECT_EQ(utils::P0, 4.656612875245797e-10);
    EXPECT_NE(utils::P0, std::ldexp(1.0, -31));
    EXPECT_EQ(utils::EPS, 2.22044604925031e-16);
    EXPECT_LT(utils::EPS, std::ldexp(1.0, -52));
    EXPECT_EQ(utils::LOG2OF10, 3.321928094887362);
    EXPECT_NEAR(utils::LOG2OF10, std::log2(10.0), 1e-15);
}

namespace {
double zcr(const std::vector<double>& x, double rate) {
    FrameHarness h(rate, 1);
    const int in = h.addInput(static_cast<int>(x.size()));
    h.setOutput(1);
    h.init();
    h.feed(in, x);
    h.poisonOutput();
    utils::FD_ZeroCrossingRate(h.space(), h.reader(in), h.writer());
    EXPECT_TRUE(h.outputWhollyWritten());
    return h.output()(0, 0);
}
}  // namespace

TEST(ZeroCrossingRate, SignChangesAboutTheMeanPerSecond) {
    struct Case {
        std::vector<double> x;
        double rate;
        double expected;
    };
    std::vector<double> five(441, 1.0);  // 5 sign changes in 441 samples
    for (int k = 100; k < 441; ++k) five[k] = ((k - 100) / 70) % 2 ? 1.0 : -1.0;
    int changes = 0;
    for (int k = 1; k < 441; ++k) changes += five[k] != five[k - 1];
    ASSERT_EQ(changes, 5);
    std::vector<double> noMean = five;
    double m = 0;
    for (double v : noMean) m += v;
    m /= 441;
    const Case cases[] = {
        {{1, -1, 1, -1, 1}, 22050, 17640},
        // +, 0, -: the sample at the mean counts as a change on each side.
        {{1, 0, -1}, 3000, 2000},
        {{1, 0, 1}, 3000, 2000},  // mean 2/3: +, -, +
        {{2, 0, 2, 0}, 4000, 3000},
        {{0.5, 0.5, 0.5}, 1000, 0},
        {{0.7}, 1000, 0},
        {five, 44100, 500},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(zcr(c.x, c.rate), c.expected);
}

TEST(EffectiveDuration, FirstAndLastFramesAboveTheThreshold) {
    std::vector<FrameHarness::Frame> store;
    const double values[] = {0.1, 0.5, 1.0, 0.6, 0.2};
    for (double v : values) store.emplace_back(1, 1, v);
    utils::FrameList frames;
    frames.do_resize(5, nullptr);
    for (int k = 0; k < 5; ++k) frames.data()[k] = &store[k];
    int start = -7, stop = -7;
    // Above 0.55 x max: frames 3 and 4 (counted from 1).
    EXPECT_DOUBLE_EQ(utils::duration(0, 0, frames, 0.55, 10.0, start, stop), (4 + 1 - 3) / 10.0);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(stop, 4);
    // When the first frame above the threshold is the one before the maximum
    // (its 1-based number equals the maximum's 0-based index), stop moves on by one.
    const double rising[] = {0.6, 1.0, 0.3};
    for (int k = 0; k < 3; ++k) store[k] = FrameHarness::Frame(1, 1, rising[k]);
    frames.do_resize(3, nullptr);
    EXPECT_DOUBLE_EQ(utils::duration(0, 0, frames, 0.5, 1.0, start, stop), 3.0);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(stop, 3);

    frames.do_resize(1, nullptr);
    start = stop = -7;
    EXPECT_EQ(utils::duration(0, 0, frames, 0.4, 10.0, start, stop), 0.0);
    EXPECT_EQ(start, -7);
    EXPECT_EQ(stop, -7);
}
