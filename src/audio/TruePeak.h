// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <vector>

// The true peak of mono samples: the largest magnitude of the signal
// oversampled four times by a windowed-sinc interpolator (16 taps a phase),
// so that peaks between the samples count. Samples are fed in pieces of any
// size; the signal counts as silent before the first and after the last.
class CTruePeakMeter {
public:
    CTruePeakMeter();

    void Add(const float* samples, std::size_t count);
    // The peak so far in dB of full scale (dBTP); -inf for silence.
    double PeakDb() const;

    static constexpr int kOversampling = 4;
    static constexpr int kTaps = 16;   // per phase

private:
    // The last kTaps - 1 samples before each piece, then the piece.
    std::vector<float> m_aWork;
    float m_fHigh = 0;
    float m_fLow = 0;
};
