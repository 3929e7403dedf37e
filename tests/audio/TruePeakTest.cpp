// SPDX-License-Identifier: GPL-3.0-or-later
// The true-peak meter against signals whose peaks are known.
#include "audio/TruePeak.h"

#include <gtest/gtest.h>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<float> Sine(double frequency, double amplitude, double phase, int count = 44100)
{
    std::vector<float> samples(std::size_t(count), 0.0f);
    for (int i = 0; i < count; ++i)
        samples[std::size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * i / 44100.0 + phase));
    return samples;
}

double Peak(const std::vector<float>& samples, std::size_t piece)
{
    CTruePeakMeter meter;
    for (std::size_t at = 0; at < samples.size(); at += piece)
        meter.Add(samples.data() + at, std::min(piece, samples.size() - at));
    return meter.PeakDb();
}

double Db(double amplitude)
{
    return 20 * std::log10(amplitude);
}

TEST(TruePeakMeter, FindsThePeaksBetweenTheSamples)
{
    std::vector<float> click(1000, 0.0f);
    click[500] = 0.25f;
    struct Case {
        const char* name;
        std::vector<float> samples;
        double peakDb;
        double tolerance;
    };
    const Case cases[] = {
        {"1 kHz at half scale", Sine(1000, 0.5, 0), Db(0.5), 0.02},
        // A quarter of the rate, 45 degrees off: every sample is at 0.707 of the peak.
        {"11.025 kHz between its samples", Sine(11025, 0.5, std::numbers::pi / 4), Db(0.5), 0.15},
        {"17 kHz", Sine(17000, 0.7, 0.3), Db(0.7), 0.3},
        {"a single click", click, Db(0.25), 0.01},
        {"silence", std::vector<float>(4410, 0.0f), -INFINITY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pieces the samples come in change nothing.
        for (const std::size_t piece : {c.samples.size(), std::size_t(1), std::size_t(7), std::size_t(4096)}) {
            const double peak = Peak(c.samples, piece);
            if (std::isinf(c.peakDb)) {
                EXPECT_EQ(peak, c.peakDb);
            } else {
                EXPECT_NEAR(peak, c.peakDb, c.tolerance) << piece;
            }
        }
    }
    // The sample peak alone misses the sine between its samples by 3 dB.
    const std::vector<float> between = Sine(11025, 0.5, std::numbers::pi / 4);
    float samplePeak = 0;
    for (const float s : between)
        samplePeak = std::max(samplePeak, std::abs(s));
    EXPECT_NEAR(Db(samplePeak), Db(0.5) - 3.01, 0.01);
    // A peak at the very end counts.
    std::vector<float> last(100, 0.0f);
    last.back() = -0.5f;
    EXPECT_NEAR(Peak(last, 100), Db(0.5), 0.01);
}

}  // namespace
