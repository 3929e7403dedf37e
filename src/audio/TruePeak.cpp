// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/TruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr int kPhases = CTruePeakMeter::kOversampling;
constexpr int kTaps = CTruePeakMeter::kTaps;
constexpr std::size_t kBlock = 2048;

using Phase = std::array<float, kTaps>;

// Phase p interpolates at p / kPhases of a sample before the newest tap's
// centre; each phase is scaled to unit gain at DC. Phase 0 is the sample itself.
std::array<Phase, kPhases> MakePhases()
{
    std::array<Phase, kPhases> phases{};
    for (int p = 0; p < kPhases; ++p) {
        double sum = 0;
        for (int k = 0; k < kTaps; ++k) {
            const double t = (k - kTaps / 2 + 1) - double(p) / kPhases;
            const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * t / (kTaps / 2.0));
            phases[p][k] = float(sinc * window);
            sum += sinc * window;
        }
        for (float& tap : phases[p])
            tap = float(tap / sum);
    }
    return phases;
}

const std::array<Phase, kPhases> kFilter = MakePhases();

}  // namespace

CTruePeakMeter::CTruePeakMeter() : m_aWork(kTaps - 1, 0.0f) {}

void CTruePeakMeter::Add(const float* samples, std::size_t count)
{
    // Silence after silence filters to silence: hours of it cost a scan.
    const auto silent = [](float v) { return v == 0.0f; };
    if (std::all_of(samples, samples + count, silent) && std::all_of(m_aWork.begin(), m_aWork.end(), silent))
        return;
    m_aWork.insert(m_aWork.end(), samples, samples + count);
    const std::size_t outputs = m_aWork.size() - (kTaps - 1);
    std::array<float, kBlock> acc;
    // Output i sees the samples m_aWork[i .. i + kTaps - 1], newest last.
    for (std::size_t start = 0; start < outputs; start += kBlock) {
        const std::size_t n = std::min(kBlock, outputs - start);
        for (const Phase& phase : kFilter) {
            std::fill_n(acc.begin(), n, 0.0f);
            for (int k = 0; k < kTaps; ++k) {
                const float tap = phase[k];
                const float* x = m_aWork.data() + start + (kTaps - 1 - k);
                for (std::size_t j = 0; j < n; ++j)
                    acc[j] += tap * x[j];
            }
            for (std::size_t j = 0; j < n; ++j) {
                m_fHigh = std::max(m_fHigh, acc[j]);
                m_fLow = std::min(m_fLow, acc[j]);
            }
        }
    }
    m_aWork.erase(m_aWork.begin(), m_aWork.end() - (kTaps - 1));
}

double CTruePeakMeter::PeakDb() const
{
    // The last samples' interpolations need the silence after them.
    CTruePeakMeter tail = *this;
    const std::array<float, kTaps> silence{};
    tail.Add(silence.data(), silence.size());
    const float peak = std::max(tail.m_fHigh, -tail.m_fLow);
    return peak > 0 ? 20.0 * std::log10(double(peak)) : -std::numeric_limits<double>::infinity();
}
