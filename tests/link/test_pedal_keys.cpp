// SPDX-License-Identifier: GPL-3.0-or-later
// The keys file: parsing, messages that name keys but never values, and the
// handshake token and answer.
#include "support/LinkTestSupport.h"
#include "link/PedalKeys.h"
#include "link/PedalKeysFile.h"
#include "common/ProgramDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

// The user's file, then the system's, then the program folder's; a file named
// by the caller (trellanctl --keys) wins over all of them.
TEST(PedalKeysFileTest, FirstFoundOfUserSystemAndProgramFolder)
{
    // Both the per-user config base and the program folder are pointed into this temporary
    // directory, so the search order is checked without reading or writing the real home
    // directory; the directory is deleted when the test returns.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Kept so the variable can be put back at the end; a null array means it was unset, which is
    // why the restore unsets it rather than setting it to an empty value.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    // Makes dir/program the program folder that PedalKeysSearchPaths and FindPedalKeysFile use;
    // the end of the test calls it again with an empty path.
    SetProgramDirForTesting(dir.filePath(QStringLiteral("program")));
    const QString user = dir.filePath(QStringLiteral("config/trellan/pedal-keys.conf"));
    const QString program = dir.filePath(QStringLiteral("program/pedal-keys.conf"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config/trellan"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("program"))));

    // The list does not depend on which files exist: with XDG_CONFIG_HOME at dir/config the user
    // entry is dir/config/trellan/pedal-keys.conf, then the absolute system path, then
    // dir/program/pedal-keys.conf.
    EXPECT_EQ(PedalKeysSearchPaths(),
              QStringList({user, QStringLiteral("/etc/trellan/pedal-keys.conf"), program}));
    // Nothing there: the program folder's path, so the read error names it.
    EXPECT_EQ(FindPedalKeysFile(), program);
    // Once the program folder's file exists it is found, but a system file on the machine running
    // the test would come earlier in the order, so this check runs only when no such file exists.
    WriteFile(dir, QStringLiteral("program/pedal-keys.conf"), TestKeysText());
    if (!QFile::exists(QStringLiteral("/etc/trellan/pedal-keys.conf"))) {
        EXPECT_EQ(FindPedalKeysFile(), program);
    }
    // The user file is first in the order, so it wins over the program folder's file and over any
    // system file, which is why this check needs no guard.
    WriteFile(dir, QStringLiteral("config/trellan/pedal-keys.conf"), TestKeysText());
    EXPECT_EQ(FindPedalKeysFile(), user);
    // A given path is returned unchanged although /given.conf does not exist, so no search or
    // existence check is applied to it.
    EXPECT_EQ(FindPedalKeysFile(QStringLiteral("/given.conf")), QStringLiteral("/given.conf"));

    // Hands the program folder an empty path and puts XDG_CONFIG_HOME back as it was, so later
    // tests in the process are not pointed at the deleted directory.
    SetProgramDirForTesting({});
    if (savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

// TestKeysText is a complete keys file whose numeric values are the ones checked here; UnlockHigh
// and UnlockLow split the 16-bit unlock value, 0xE315 into 0xE3 and 0x15.
TEST(PedalKeysTest, ReadsEveryKey)
{
    CPedalKeys keys;
    std::string error;
    // Streaming the error into the assertion prints the parser's message if the shared text ever
    // fails to parse.
    ASSERT_TRUE(ParsePedalKeys(TestKeysText(), keys, error)) << error;
    EXPECT_EQ(keys.updateAccessToken, kTestAccessToken);
    EXPECT_EQ(keys.closingToken1, kTestClosingToken1);
    EXPECT_EQ(keys.closingToken2, kTestClosingToken2);
    EXPECT_EQ(keys.handshakeK0, 0x01234567u);
    EXPECT_EQ(keys.handshakeK1, 0x89ABCDEFu);
    EXPECT_EQ(keys.handshakeK2, 0xDEADBEEFu);
    EXPECT_EQ(keys.unlockValue, 0xE315);
    EXPECT_EQ(keys.UnlockHigh(), 0xE3);
    EXPECT_EQ(keys.UnlockLow(), 0x15);
}

TEST(PedalKeysTest, AcceptsCommentsBlankLinesCrLfAndShortHex)
{
    // Mixes CRLF and LF endings, a leading empty line, a comment line, indentation, a key with no
    // spaces around '=', a comment after a value, a whitespace-only line, an uppercase 0X prefix
    // and one-digit hex values.
    const std::string text = "\r\n# heading\r\n  update_access_token=" + kTestAccessToken +
        "   # trailing comment\r\n\t\nclosing_token_1 = " + kTestClosingToken1 +
        "\r\nclosing_token_2 = " + kTestClosingToken2 +
        "\nhandshake_k0 = 0X7\nhandshake_k1 = 0xffffffff\nhandshake_k2 = 0x0\nunlock_value = 0xa";  // no final newline
    CPedalKeys keys;
    std::string error;
    ASSERT_TRUE(ParsePedalKeys(text, keys, error)) << error;
    EXPECT_EQ(keys.updateAccessToken, kTestAccessToken);
    // 0X7 reads as 7, so the prefix is matched without regard to case and short values are
    // zero-extended; 0xa gives 0x000A for the 16-bit unlock value.
    EXPECT_EQ(keys.handshakeK0, 7u);
    EXPECT_EQ(keys.handshakeK1, 0xFFFFFFFFu);
    EXPECT_EQ(keys.unlockValue, 0x000A);
}

// The keys file kept under packaging in the source tree must parse; TRELLAN_SOURCE_DIR is joined
// to the path by adjacent string-literal concatenation, so it must expand to a string literal.
TEST(PedalKeysTest, TheShippedFileIsValid)
{
    CPedalKeys keys;
    std::string error;
    EXPECT_TRUE(LoadPedalKeys(TRELLAN_SOURCE_DIR "/packaging/pedal-keys.conf", keys, error)) << error;
}

// One rejected input: message is compared whole, and secret is a piece of the input that the
// message must not contain; an empty secret skips that check.
struct BadKeysCase {
    const char* name;
    std::string text;
    std::string message;  // the whole error
    std::string secret;   // a value that must not appear in the message
};

// Test names come from the case names; parameters print as their name.
void PrintTo(const BadKeysCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadKeysTest : public ::testing::TestWithParam<BadKeysCase> {};

TEST_P(BadKeysTest, NamesTheKeyNeverTheValue)
{
    const BadKeysCase& c = GetParam();
    CPedalKeys keys;
    keys.handshakeK0 = 0x5A5A5A5A;
    std::string error;
    EXPECT_FALSE(ParsePedalKeys(c.text, keys, error));
    EXPECT_EQ(error, c.message);
    // Skipped for an empty secret because std::string::find of an empty string returns 0, not
    // npos, so the check would always fail.
    if (!c.secret.empty()) {
        EXPECT_EQ(error.find(c.secret), std::string::npos);
    }
    EXPECT_EQ(keys.handshakeK0, 0x5A5A5A5Au) << "a failed parse leaves the keys as they were";
}

// Replaces only the first occurrence of from; from must occur, since find returning npos would
// make replace throw std::out_of_range.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Removes the whole line holding the first occurrence of key, newline included: if the key starts
// at offset 40 and that line's newline is at 70, 31 characters go. The key must occur and its line
// must end in a newline.
std::string Without(const std::string& key)
{
    std::string text = TestKeysText();
    const auto start = text.find(key);
    return text.erase(start, text.find('\n', start) + 1 - start);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BadKeysTest,
    ::testing::Values(
        BadKeysCase{"Missing", Without("handshake_k1"), "handshake_k1 is missing", ""},
        BadKeysCase{"MissingToken", Without("closing_token_2"), "closing_token_2 is missing", ""},
        BadKeysCase{"Empty", "", "update_access_token is missing", ""},
        BadKeysCase{"TokenTooShort", Replace(TestKeysText(), kTestAccessToken, "Abcdefghijklmnop"),
                    "line 2: update_access_token must be 29 ASCII letters and digits", "Abcdefghijklmnop"},
        BadKeysCase{"TokenWithPunctuation", Replace(TestKeysText(), kTestClosingToken1, kTestClosingToken1.substr(0, 58) + "!"),
                    "line 3: closing_token_1 must be 59 ASCII letters and digits", kTestClosingToken1.substr(0, 58)},
        BadKeysCase{"TokenNotAscii", Replace(TestKeysText(), kTestClosingToken2, kTestClosingToken2.substr(0, 57) + "\xc3\xa9"),
                    "line 4: closing_token_2 must be 59 ASCII letters and digits", kTestClosingToken2.substr(0, 57)},
        BadKeysCase{"HexWithoutPrefix", Replace(TestKeysText(), "0x89ABCDEF", "89ABCDEF"),
                    "line 6: handshake_k1 must be 0x followed by 1 to 8 hex digits", "89ABCDEF"},
        BadKeysCase{"HexTooLong", Replace(TestKeysText(), "0x89ABCDEF", "0x189ABCDEF"),
                    "line 6: handshake_k1 must be 0x followed by 1 to 8 hex digits", "189ABCDEF"},
        BadKeysCase{"HexNotHex", Replace(TestKeysText(), "0x89ABCDEF", "0x89ABCDEG"),
                    "line 6: handshake_k1 must be 0x followed by 1 to 8 hex digits", "89ABCDEG"},
        BadKeysCase{"UnlockTooWide", Replace(TestKeysText(), "0xE315", "0x1E315"),
                    "line 8: unlock_value must be 0x followed by 1 to 4 hex digits", "1E315"},
        BadKeysCase{"EmptyValue", Replace(TestKeysText(), "0xDEADBEEF", ""),
                    "line 7: handshake_k2 must be 0x followed by 1 to 8 hex digits", ""},
        BadKeysCase{"GivenTwice", TestKeysText() + "handshake_k0 = 0x1\n", "line 9: handshake_k0 is given twice", ""},
        BadKeysCase{"UnknownName", TestKeysText() + kTestClosingToken1 + " = 1\n", "line 9: unknown key name",
                    kTestClosingToken1},
        BadKeysCase{"NoEquals", "update_access_token " + kTestAccessToken + "\n", "line 1: expected name = value",
                    kTestAccessToken}),
    [](const auto& info) { return std::string(info.param.name); });

// Each failure message must start with the file's path; only that prefix is compared, so anything
// the loader appends after the expected text, as for the directory, is not checked.
TEST(PedalKeysTest, LoadNamesTheFileOnEveryFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string missing = dir.filePath(QStringLiteral("absent.conf")).toStdString();
    const std::string bad = WriteFile(dir, QStringLiteral("bad.conf"), Without("unlock_value")).toStdString();
    // 70000 comment characters would parse as a file with every key missing, so expecting the
    // too-large message shows the size is checked before parsing and the limit is below 70000
    // bytes.
    const std::string huge = WriteFile(dir, QStringLiteral("huge.conf"), std::string(70000, '#')).toStdString();
    const std::string folder = dir.path().toStdString();
    // A FIFO without a writer: the read must neither block nor take it.
    const std::string fifo = dir.filePath(QStringLiteral("keys.fifo")).toStdString();
    // Mode 0600 gives only the owner read and write access; the expected message rejects the path
    // as not a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case { std::string path, message; };
    for (const Case& c : {Case{missing, missing + ": cannot read the keys file (No such file or directory)"},
                          Case{bad, bad + ": unlock_value is missing"},
                          Case{huge, huge + ": the keys file is too large"},
                          Case{folder, folder + ": cannot read the keys file"},
                          Case{fifo, fifo + ": cannot read the keys file (not a regular file)"}}) {
        CPedalKeys keys;
        std::string error;
        EXPECT_FALSE(LoadPedalKeys(c.path, keys, error));
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
    }
}

// Indices 0 to 58 hold the two tokens' characters XORed and index 59 comes from their terminating
// NULs, which XOR to 0. Here 'A' ^ 'B' is 0x41 ^ 0x42 = 0x03 for the first 58, and 'A' ^ '3' is
// 0x41 ^ 0x33 = 0x72 at index 58.
TEST(HandshakeTest, TokenIsTheXorOfTheClosingTokensWithTheirTerminators)
{
    CPedalKeys keys;
    keys.closingToken1 = std::string(59, 'A');  // 0x41
    keys.closingToken2 = std::string(58, 'B') + "3";  // 0x42 ... 0x33
    const CHandshakeToken token = HandshakeToken(keys);
    for (std::size_t i = 0; i < 58; ++i)
        EXPECT_EQ(token[i], 0x03) << i;
    EXPECT_EQ(token[58], 0x41 ^ 0x33);
    EXPECT_EQ(token[59], 0x00);
}

TEST(HandshakeTest, AnswerWrapsAndRotates)
{
    // Expected answers worked out by hand with 32-bit wrapping arithmetic.
    struct Case { std::uint32_t k0, k1, k2, c0, c1, c2, answer; };
    // The first six cases keep most inputs zero so a single operation shows in the answer, with
    // values chosen to force 32-bit wraparound or a rotation past bit 31; the last two use the
    // test keys, the final one with all-ones challenge words.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 1, 0x00002000},                    // rotl(1, 13)
        {0, 0, 0, 0, 0, 0x00080000, 0x00000001},           // the rotation wraps bit 19 to bit 0
        {0, 0, 0xFFFFFFFF, 0, 0, 1, 0x00000000},           // c2 + k2 wraps to 0
        {0xFFFF0000, 0, 0, 0x0000FFFF, 0, 0, 0xFFFFFFFF},  // c0 XOR k0
        {0, 0x80000000, 0, 0, 2, 0, 0x00000000},           // c1 * k1 wraps
        {1, 3, 0, 0, 0x55555556, 0, 0x00000003},           // (0 ^ 1) + 0x1'00000002 wraps to 3
        {0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0x1A2B3C4D, 0x5E6F7081, 0x92A3B4C5, kTestAnswer},
        {0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xC2ED377C},
    };
    for (const Case& c : cases) {
        CPedalKeys keys;
        keys.handshakeK0 = c.k0;
        keys.handshakeK1 = c.k1;
        keys.handshakeK2 = c.k2;
        // On failure the three challenge words are printed in hex to tell the cases apart.
        EXPECT_EQ(HandshakeAnswer(keys, c.c0, c.c1, c.c2), c.answer) << std::hex << c.c0 << ' ' << c.c1 << ' ' << c.c2;
    }
}

}  // namespace
