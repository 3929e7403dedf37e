// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PedalKeys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A keys file larger than 64 KiB is refused before parsing.
constexpr std::size_t kMaxKeysFileSize = 64 * 1024;

enum class CKeyForm { Token, Hex };

struct CKeyField {
    std::string_view name;
    CKeyForm form;
    std::size_t size;  // token length, or the most hex digits
    // store receives both the raw text and the parsed number; each field keeps only the one its
    // form produces.
    void (*store)(CPedalKeys& keys, std::string_view token, std::uint32_t number);
};

// All seven fields are required. A field's position here is its index into seen in ParsePedalKeys.
constexpr std::array<CKeyField, 7> kFields{{
    {"update_access_token", CKeyForm::Token, kUpdateAccessTokenLength,
     [](CPedalKeys& k, std::string_view t, std::uint32_t) { k.updateAccessToken = t; }},
    {"closing_token_1", CKeyForm::Token, kClosingTokenLength,
     [](CPedalKeys& k, std::string_view t, std::uint32_t) { k.closingToken1 = t; }},
    {"closing_token_2", CKeyForm::Token, kClosingTokenLength,
     [](CPedalKeys& k, std::string_view t, std::uint32_t) { k.closingToken2 = t; }},
    {"handshake_k0", CKeyForm::Hex, 8,
     [](CPedalKeys& k, std::string_view, std::uint32_t n) { k.handshakeK0 = n; }},
    {"handshake_k1", CKeyForm::Hex, 8,
     [](CPedalKeys& k, std::string_view, std::uint32_t n) { k.handshakeK1 = n; }},
    {"handshake_k2", CKeyForm::Hex, 8,
     [](CPedalKeys& k, std::string_view, std::uint32_t n) { k.handshakeK2 = n; }},
    {"unlock_value", CKeyForm::Hex, 4,
     [](CPedalKeys& k, std::string_view, std::uint32_t n) {
         // unlock_value allows at most 4 hex digits, so the cast to 16 bits loses nothing.
         k.unlockValue = static_cast<std::uint16_t>(n);
     }},
}};

std::string_view Trim(std::string_view s)
{
    // Trimming '\r' lets files with CRLF line endings parse.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseHex(std::string_view text, std::size_t maxDigits, std::uint32_t& value)
{
    // Requires the 0x prefix and at least one digit, so "0x" alone fails. Leading zeros count
    // toward maxDigits: with 8 allowed, "0x000000001" is refused. At most 8 digits keeps the value
    // within 32 bits; "0x1A" gives 26.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    text.remove_prefix(2);
    if (text.size() > maxDigits)
        return false;
    value = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

std::string FormText(const CKeyField& field)
{
    if (field.form == CKeyForm::Token)
        return " must be " + std::to_string(field.size) + " ASCII letters and digits";
    return " must be 0x followed by 1 to " + std::to_string(field.size) + " hex digits";
}

// Checks the form of value and stores it in keys; false when the form is wrong.
bool StoreValue(const CKeyField& field, std::string_view value, CPedalKeys& keys)
{
    std::uint32_t number = 0;
    const bool valid = field.form == CKeyForm::Token
        ? value.size() == field.size && std::all_of(value.begin(), value.end(), IsAsciiAlnum)
        : ParseHex(value, field.size, number);
    if (valid)
        field.store(keys, value, number);
    return valid;
}

}  // namespace

bool ParsePedalKeys(std::string_view text, CPedalKeys& keys, std::string& error)
{
    // Parsing fills a local copy, so keys stays unchanged on any failure.
    CPedalKeys parsed;
    std::array<bool, kFields.size()> seen{};
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' has end npos: the line takes the rest of the text and the loop
        // ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Everything from '#' on is dropped before trimming, so a '#' inside a value cuts it.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        // Blank and comment lines are counted too, so the number matches the line in the file.
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = where + "expected name = value";
            return false;
        }
        const std::string_view name = Trim(line.substr(0, eq));
        const auto field = std::find_if(kFields.begin(), kFields.end(),
                                        [&](const CKeyField& f) { return f.name == name; });
        if (field == kFields.end()) {
            // The name is not echoed: a misplaced value would end up in the message.
            error = where + "unknown key name";
            return false;
        }
        const auto index = static_cast<std::size_t>(field - kFields.begin());
        // A repeated key fails even when its value is the same.
        if (seen[index]) {
            error = where + std::string(field->name) + " is given twice";
            return false;
        }
        // On a bad form, the message names only the key and the expected form.
        if (!StoreValue(*field, Trim(line.substr(eq + 1)), parsed)) {
            error = where + std::string(field->name) + FormText(*field);
            return false;
        }
        seen[index] = true;
    }
    // Missing keys are found only after every line has been read; the first one in table order is
    // reported.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (!seen[i]) {
            error = std::string(kFields[i].name) + " is missing";
            return false;
        }
    }
    keys = std::move(parsed);
    return true;
}

namespace {

// Reads at most `limit` bytes of a regular file. The open does not block, so
// a FIFO without a writer (--keys /dev/fd/N, a named pipe) cannot hang the
// program; anything but a regular file is refused.
bool ReadKeysFileText(const std::string& path, std::size_t limit, std::string& text, std::string& error)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would block. With it, the open returns
    // and the S_ISREG check below refuses the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot read the keys file (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": cannot read the keys file (not a regular file)";
        return false;
    }
    // The buffer is sized to the limit up front and shrunk to the bytes actually read once the
    // loop ends.
    text.assign(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, text.data() + got, limit - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = path + ": cannot read the keys file (" + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    text.resize(got);
    return true;
}

}  // namespace

bool LoadPedalKeys(const std::string& path, CPedalKeys& keys, std::string& error)
{
    std::string text;
    // One byte past the limit is requested: a file of exactly 64 KiB passes, while one byte more
    // is enough to show the file is too large without reading all of it.
    if (!ReadKeysFileText(path, kMaxKeysFileSize + 1, text, error))
        return false;
    if (text.size() > kMaxKeysFileSize) {
        error = path + ": the keys file is too large";
        return false;
    }
    std::string parseError;
    if (!ParsePedalKeys(text, keys, parseError)) {
        error = path + ": " + parseError;
        return false;
    }
    return true;
}

CHandshakeToken HandshakeToken(const CPedalKeys& keys)
{
    // Each token is taken with its terminating zero, so position 59 is zero.
    CHandshakeToken token{};
    for (std::size_t i = 0; i < kHandshakeTokenSize; ++i) {
        // Positions past a token's end count as zero. With both tokens 59 characters long,
        // position 59 is 0 XOR 0 = 0.
        const auto a = i < keys.closingToken1.size() ? static_cast<std::uint8_t>(keys.closingToken1[i]) : 0;
        const auto b = i < keys.closingToken2.size() ? static_cast<std::uint8_t>(keys.closingToken2[i]) : 0;
        token[i] = static_cast<std::uint8_t>(a ^ b);
    }
    return token;
}

std::uint32_t HandshakeAnswer(const CPedalKeys& keys, std::uint32_t c0, std::uint32_t c1,
                              std::uint32_t c2)
{
    // Placeholder formula; a real pedal's formula replaces it here.
    return ((c0 ^ keys.handshakeK0) + c1 * keys.handshakeK1) ^ std::rotl(c2 + keys.handshakeK2, 13);
}
