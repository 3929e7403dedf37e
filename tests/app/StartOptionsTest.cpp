// SPDX-License-Identifier: GPL-3.0-or-later
// trellan's command line, and the window started with a given volume or as
// the demo.
#include "app/KelmoDlg.h"
#include "app/StartOptions.h"
#include "common/ProgramDir.h"
#include "library/DemoVolume.h"
#include "pedal-sim/PedalSim.h"
#include "support/WindowTest.h"
#include "ui/CListEx.h"
#include "ui/CPng.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One row of the argument table. `exitCode` is empty for arguments after which the program goes on
// to open its window; only those rows have `bDemo` and `bRootGiven` checked.
struct CParseCase {
    const char* name;
    QStringList args;            // "<dir>" stands for an existing folder
    std::optional<int> exitCode;
    bool bDemo;
    bool bRootGiven;
};

// gtest prints a failing parameter through this, so the case's name is printed instead of its
// whole argument list.
void PrintTo(const CParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartOptionsParseTest : public ::testing::TestWithParam<CParseCase> {};

TEST_P(StartOptionsParseTest, ReadsTheArguments)
{
    const CParseCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList args = c.args;
    // The placeholder becomes the temporary folder's path, so "<dir>/absent" names a folder that
    // does not exist.
    args.replaceInStrings(QStringLiteral("<dir>"), dir.path());
    CStartOptions options;
    // Both streams are captured: the usage text is checked on stderr for exit code 2, and `--help`
    // or `--version` output on stdout for exit code 0.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::optional<int> exitCode = ParseStartOptions(args, options);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, c.exitCode);
    if (exitCode == 2) {
        EXPECT_NE(err.find("usage: trellan"), std::string::npos) << err;
    } else if (exitCode == 0) {
        EXPECT_FALSE(out.empty());
    }
    // A row that ends the program is not checked for its options.
    if (exitCode)
        return;
    EXPECT_EQ(options.bDemo, c.bDemo);
    // The root is expected with exactly one trailing slash, whether or not it was given with one:
    // "Root" and "RootWithSlash" both expect dir.path() + '/'.
    EXPECT_EQ(options.strRoot, c.bRootGiven ? dir.path() + u'/' : QString());
}

// The last argument names each instance after its row, for example
// `Arguments/StartOptionsParseTest.ReadsTheArguments/DemoWithRoot`.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StartOptionsParseTest,
    ::testing::Values(
        CParseCase{"None", {}, std::nullopt, false, false},
        CParseCase{"Root", {"--root", "<dir>"}, std::nullopt, false, true},
        CParseCase{"RootWithSlash", {"--root", "<dir>/"}, std::nullopt, false, true},
        CParseCase{"Demo", {"--demo"}, std::nullopt, true, false},
        CParseCase{"RootWithoutValue", {"--root"}, 2, false, false},
        CParseCase{"RootMissing", {"--root", "<dir>/absent"}, 2, false, false},
        CParseCase{"DemoWithRoot", {"--demo", "--root", "<dir>"}, 2, false, false},
        CParseCase{"Unknown", {"--frobnicate"}, 2, false, false},
        CParseCase{"ToolkitOption", {"-platform", "offscreen"}, 2, false, false},
        CParseCase{"Help", {"--help"}, 0, false, false},
        CParseCase{"Version", {"--version"}, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The demo volume given to the window: its loops fill the rows; the demo says
// so in the title and shows the maker's logo.
using StartOptionsWindowTest = CWindowTest;

TEST_F(StartOptionsWindowTest, GivenVolumeFillsTheRows)
{
    // The program folder points at the build's bundle folder for these windows and is cleared
    // after the loop.
    SetProgramDirForTesting(QStringLiteral(TRELLAN_BUNDLE_DIR));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + u'/';
    QString error;
    ASSERT_TRUE(WriteDemoVolume(root, ELoopHeader::Pcm32, error)) << error.toStdString();

    // One volume is opened twice, first as `--root`, then as the demo; SCOPED_TRACE tells which
    // pass failed.
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "--root");
        // The simulator is reset on each pass, then given a pedal id so that a pedal is present.
        PedalSim::Reset();
        ASSERT_TRUE(PedalSim::Set("IDS", "84fe:0018"));
        OpenWindow(CStartOptions{root, demo});
        EXPECT_EQ(m_dlg->Core().State().DriveRoot(), root);
        // Each demo loop's name is expected in column 1 of its bank's row.
        for (const CDemoLoop& loop : DemoLoops())
            EXPECT_EQ(FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS)->GetItemText(loop.nBank, 1), loop.strName);
        EXPECT_EQ(m_dlg->windowTitle(), demo ? QStringLiteral("Trellan V1.0.0 (demo)") : QStringLiteral("Trellan V1.0.0"));
        if (demo) {
            EXPECT_FALSE(FindControl<CPng>(*m_dlg, QStringLiteral("logo"))->isHidden());
        }
        // The window is destroyed before the next pass opens another.
        m_dlg.reset();
    }
    SetProgramDirForTesting({});
}

}  // namespace
