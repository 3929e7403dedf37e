// SPDX-License-Identifier: GPL-3.0-or-later
// CResult: a failure's cause as "step: reason", seen from enclosing steps.
#include "common/Result.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// A result says what it is through Succeeded()/Failed(); it never passes for
// a bool, so `if (Write())` cannot drop a cause unnoticed.
static_assert(!std::is_convertible_v<CResult, bool>);
static_assert(!std::is_constructible_v<bool, CResult>);

TEST(Result, CauseJoinsStepAndReason)
{
    const struct {
        const char* name;
        CResult result;
        bool failed;
        QString cause;
    } cases[] = {
        {"success", CResult::Ok(), false, {}},
        {"step and reason", CResult::Fail("write Wav.inf", "No space left on device"), true,
         "write Wav.inf: No space left on device"},
        {"reason alone", CResult::Fail({}, "no reply in 500 ms"), true, "no reply in 500 ms"},
        {"step alone", CResult::Fail("unlock", {}), true, "unlock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.Failed(), c.failed);
        EXPECT_EQ(c.result.Succeeded(), !c.failed);
        EXPECT_EQ(c.result.Cause(), c.cause);
    }
}

TEST(Result, WithinPutsTheEnclosingStepFirstAndKeepsSuccess)
{
    EXPECT_EQ(CResult::Fail("chunk 3 of 40", "refused").Within("write").Cause(), "write: chunk 3 of 40: refused");
    EXPECT_EQ(CResult::Fail({}, "no reply").Within("erase").Cause(), "erase: no reply");
    EXPECT_EQ(CResult::Fail("open", "denied").Within({}).Cause(), "open: denied");
    EXPECT_TRUE(CResult::Ok().Within("write").Succeeded());
}

}  // namespace
