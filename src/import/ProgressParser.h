// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <optional>
#include <string>
#include <string_view>

// Reads the transcoder's progress out of the text it writes: the input's
// length after the first "Duration: " and the position reached after the last
// "time=", both as HH:MM:SS.CC, counted in hundredths of a second.
//
// The text is collected as it comes and searched as bytes. A key whose fields
// have not all arrived yet (a read that ended inside them) is left for a later
// pass; fields are never read past the collected text.
class CProgressParser {
public:
    // What one pass found.
    struct Pass {
        std::optional<int> total;      // the length, in the pass that first found it
        std::optional<int> position;   // the last complete "time=" in the text
        double percent = 0;            // with a position: ProgressPercent(position, Total())
    };

    // Appends `bytes` to the collected text and searches it.
    Pass Feed(std::string_view bytes);

    bool TotalKnown() const { return m_bTotalKnown; }
    int Total() const { return m_nTotal; }   // 0 until known
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
    bool m_bTotalKnown = false;
    int m_nTotal = 0;
};

// The two characters at `offset` (fewer at the text's end) read the way atoi
// reads them: leading blanks skipped, one sign, digits up to the first other
// character; no digits give 0.
int ProgressField(std::string_view text, std::size_t offset);

// position / total * 100; 0 for 0.002 or less (negative ones too) and for a
// position of 0 against a total of 0. A positive position against a total of
// 0 gives infinity, which counts as above 99.
double ProgressPercent(int position, int total);

// The Convert bar's value for a percentage: 100 above 99, else its integer part.
int ProgressBarValue(double percent);
// True once the percentage ends the progress updates (above 99).
bool ProgressComplete(double percent);

// Keeps the last line of the transcoder's text that says something a user can
// act on: not a progress line ("size=... time=..."), and not ffmpeg's closing
// "Conversion failed!" when an earlier line says why. Lines end at '\n' or
// '\r'; a line is kept up to 512 bytes, so memory stays bounded.
class CTranscoderErrorLine {
public:
    void Feed(std::string_view bytes);
    // The line, trimmed; the unfinished last line counts once the text ended.
    QString Line() const;

private:
    void EndLine();

    std::string m_strPartial;
    std::string m_strLast;
};
