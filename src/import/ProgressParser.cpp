// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/ProgressParser.h"

#include <cmath>
#include <limits>

namespace {

// Follows the transcoder's text output for two purposes. CProgressParser keeps all text fed so
// far, reads the total length once from the first complete "Duration" field, and reads the
// position from the last complete "time=" field. It turns the two into a percentage and a bar
// value. CTranscoderErrorLine splits the same stream into lines and keeps the one that best
// explains a failure. Both parse HH:MM:SS.CC fields two characters at a time with ProgressField,
// and wait until all 11 characters have arrived, so a field cut across two feeds is never read
// half-written.
constexpr std::string_view kDurationKey = "Duration";
constexpr std::string_view kTimeKey = "time=";
// Offset of the hours field from the key's start; the other fields follow
// three characters apart.
constexpr std::size_t kDurationFields = 10;
constexpr std::size_t kTimeFields = 5;
// From the first field's start to the end of the hundredths field.
constexpr std::size_t kFieldsSpan = 11;

// Readings at or below this count as no progress, so the first near-zero updates show 0.
constexpr double kZeroPercent = 0.002;
constexpr double kCompletePercent = 99;

bool FieldsComplete(std::string_view text, std::size_t keyOffset, std::size_t fieldOffset)
{
    // For example, a key at 0 with fields at 5 needs the text to hold at least 16 characters.
    return keyOffset + fieldOffset + kFieldsSpan <= text.size();
}

// HH:MM:SS.CC at keyOffset + fieldOffset, in hundredths of a second.
int ReadHundredths(std::string_view text, std::size_t keyOffset, std::size_t fieldOffset)
{
    const std::size_t at = keyOffset + fieldOffset;
    // For example, "01:02:03.45" gives 360000 + 12000 + 300 + 45 = 372345 hundredths.
    const long long value = 360000LL * ProgressField(text, at) + 6000LL * ProgressField(text, at + 3) +
                            100LL * ProgressField(text, at + 6) + ProgressField(text, at + 9);
    return static_cast<int>(value);   // at most 99 * 360000 + ..., well within int
}

// The last key whose fields have all arrived.
std::size_t FindLastComplete(std::string_view text, std::string_view key, std::size_t fieldOffset)
{
    if (text.size() < fieldOffset + kFieldsSpan)
        return std::string_view::npos;
    // The search starts no later than size - fieldOffset - span, so a key found there has all its
    // fields. With 30 characters and "time=" the last possible start is 14.
    return text.rfind(key, text.size() - fieldOffset - kFieldsSpan);
}

}  // namespace

int ProgressField(std::string_view text, std::size_t offset)
{
    // An offset past the text reads as 0, so a short field never reads outside the text.
    if (offset >= text.size())
        return 0;
    // At most two characters are read; blanks and a sign use up some of them, so " 5" gives 5 and
    // "-5" gives -5.
    const std::string_view field = text.substr(offset, 2);
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    int sign = 1;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        sign = field[i] == '-' ? -1 : 1;
        ++i;
    }
    int value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        value = value * 10 + (field[i] - '0');
    return sign * value;
}

double ProgressPercent(int position, int total)
{
    // For example, 4500 of 9000 gives 50. Zero over zero is NaN and reads as 0.
    const double percent = double(position) / double(total) * 100.0;
    if (std::isnan(percent) || percent <= kZeroPercent)
        return 0;
    return percent;
}

bool ProgressComplete(double percent)
{
    return percent > kCompletePercent;
}

int ProgressBarValue(double percent)
{
    // Anything above 99 shows as 100, so the bar fills even if the last time= stops short of the
    // duration. Below that it truncates, e.g. 98.7 gives 98.
    if (ProgressComplete(percent))
        return 100;
    return static_cast<int>(percent);
}

CProgressParser::Pass CProgressParser::Feed(std::string_view bytes)
{
    // All text is kept, so a key split across feeds is still found once the rest arrives.
    m_strText.append(bytes);
    const std::string_view text = m_strText;
    Pass pass;
    if (!m_bTotalKnown) {
        const std::size_t at = text.find(kDurationKey);
        // A "Duration" whose fields have not all arrived is left for a later feed; the total is
        // read only once and then reported in just that one pass.
        if (at != std::string_view::npos && FieldsComplete(text, at, kDurationFields)) {
            m_nTotal = ReadHundredths(text, at, kDurationFields);
            m_bTotalKnown = true;
            pass.total = m_nTotal;
        }
    }
    const std::size_t at = FindLastComplete(text, kTimeKey, kTimeFields);
    if (at != std::string_view::npos) {
        pass.position = ReadHundredths(text, at, kTimeFields);
        // The percent uses whatever m_nTotal holds, including before the duration is known.
        pass.percent = ProgressPercent(*pass.position, m_nTotal);
    }
    return pass;
}

namespace {

constexpr std::size_t kMaxErrorLine = 512;
constexpr std::string_view kConversionFailed = "Conversion failed!";

bool IsProgressLine(std::string_view line)
{
    return line.find(kTimeKey) != std::string_view::npos && line.find("size=") != std::string_view::npos;
}

std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The line that explains the failure best: a later line unless it is empty, a
// progress line, or the closing "Conversion failed!" after an explanation.
bool Supersedes(std::string_view line, std::string_view kept)
{
    if (line.empty() || IsProgressLine(line))
        return false;
    // "Conversion failed!" replaces the kept line only when nothing has been kept yet.
    return !(line == kConversionFailed && !kept.empty());
}

}  // namespace

void CTranscoderErrorLine::Feed(std::string_view bytes)
{
    for (const char c : bytes) {
        // Both '\n' and '\r' end a line, since progress updates end with a carriage return; empty
        // lines this creates are ignored by Supersedes.
        if (c == '\n' || c == '\r') {
            EndLine();
            continue;
        }
        // Characters past kMaxErrorLine are dropped, and the line's start is kept.
        if (m_strPartial.size() < kMaxErrorLine)
            m_strPartial.push_back(c);
    }
}

void CTranscoderErrorLine::EndLine()
{
    const std::string_view line = Trimmed(m_strPartial);
    if (Supersedes(line, m_strLast))
        m_strLast.assign(line);
    m_strPartial.clear();
}

QString CTranscoderErrorLine::Line() const
{
    // A last line not yet ended by a newline is still considered, under the same rule as a
    // finished one.
    const std::string_view partial = Trimmed(m_strPartial);
    const std::string_view line = Supersedes(partial, m_strLast) ? partial : std::string_view(m_strLast);
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}
