// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the transcoder progress parser: the input is cut into
// reads at the places its first bytes choose, and each read is fed in turn,
// so keys and fields split across reads are exercised.
#include "import/ProgressParser.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t cuts = data[0] % 8;
    if (size < 1 + cuts)
        return 0;
    const std::uint8_t* steps = data + 1;
    std::string_view text(reinterpret_cast<const char*>(data + 1 + cuts), size - 1 - cuts);
    CProgressParser parser;
    std::size_t fed = 0;
    for (std::size_t i = 0; i <= cuts && fed <= text.size(); ++i) {
        const std::size_t left = text.size() - fed;
        const std::size_t n = i == cuts ? left : std::min<std::size_t>(left, steps[i]);
        const CProgressParser::Pass pass = parser.Feed(text.substr(fed, n));
        fed += n;
        if (pass.position) {
            const int bar = ProgressBarValue(pass.percent);
            if (bar < 0 || bar > 100 || std::isnan(pass.percent) || pass.percent < 0)
                std::abort();
        }
        if (i == cuts)
            break;
    }
    if (parser.Text() != text)
        std::abort();
    return 0;
}
