// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the keys file reader. Arbitrary text: the same verdict
// twice, the same through the file as from the text, accepted keys in their
// form, and a failure message that is one of the reader's own (it names a line
// and a key, never a value). Then keys made from the input are written as a
// keys file in a layout the input chooses and must read back unchanged.
#include "fuzz/FuzzSupport.h"
#include "link/PedalKeys.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxFileSize = 64 * 1024;

struct CKeyName {
    std::string_view name;
    bool token;
    std::size_t size;   // token length, or the most hex digits
};

constexpr std::array<CKeyName, 7> kKeyNames{{
    {"update_access_token", true, kUpdateAccessTokenLength},
    {"closing_token_1", true, kClosingTokenLength},
    {"closing_token_2", true, kClosingTokenLength},
    {"handshake_k0", false, 8},
    {"handshake_k1", false, 8},
    {"handshake_k2", false, 8},
    {"unlock_value", false, 4},
}};

bool IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsToken(const std::string& text, std::size_t size)
{
    return text.size() == size && std::all_of(text.begin(), text.end(), IsAlnum);
}

bool SameKeys(const CPedalKeys& a, const CPedalKeys& b)
{
    return a.updateAccessToken == b.updateAccessToken && a.closingToken1 == b.closingToken1
           && a.closingToken2 == b.closingToken2 && a.handshakeK0 == b.handshakeK0
           && a.handshakeK1 == b.handshakeK1 && a.handshakeK2 == b.handshakeK2
           && a.unlockValue == b.unlockValue;
}

// The reader's messages: "line N: " and what is wrong with it, or a missing key.
bool IsReaderMessage(std::string_view error)
{
    if (error.starts_with("line ")) {
        error.remove_prefix(5);
        const std::size_t digits = error.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string_view::npos || error.substr(digits, 2) != ": ")
            return false;
        error.remove_prefix(digits + 2);
        if (error == "expected name = value" || error == "unknown key name")
            return true;
        for (const CKeyName& key : kKeyNames) {
            const std::string form = key.token
                ? " must be " + std::to_string(key.size) + " ASCII letters and digits"
                : " must be 0x followed by 1 to " + std::to_string(key.size) + " hex digits";
            if (error == std::string(key.name) + " is given twice" || error == std::string(key.name) + form)
                return true;
        }
        return false;
    }
    return std::any_of(kKeyNames.begin(), kKeyNames.end(),
                       [&](const CKeyName& key) { return error == std::string(key.name) + " is missing"; });
}

void CheckArbitraryText(std::string_view text)
{
    CPedalKeys keys;
    keys.handshakeK0 = 0xDEADBEEF;   // left alone when the text is refused
    const CPedalKeys before = keys;
    std::string error;
    const bool ok = ParsePedalKeys(text, keys, error);
    CPedalKeys again;
    std::string againError;
    const bool okAgain = ParsePedalKeys(text, again, againError);
    FuzzCheck(ok == okAgain && error == againError && (!ok || SameKeys(keys, again)),
              "the same text gets the same verdict twice");
    if (ok) {
        FuzzCheck(IsToken(keys.updateAccessToken, kUpdateAccessTokenLength)
                      && IsToken(keys.closingToken1, kClosingTokenLength)
                      && IsToken(keys.closingToken2, kClosingTokenLength),
                  "accepted tokens are ASCII letters and digits of their length");
    } else {
        FuzzCheck(SameKeys(keys, before), "refused text leaves the keys alone");
        FuzzCheck(IsReaderMessage(error), "a refusal says which line or key, never a value");
    }

    // Through a file: the same verdict, the message after the path.
    CFuzzFile& file = CFuzzFile::Get();
    file.Store(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::string& path = file.Path();
    CPedalKeys loaded;
    std::string loadError;
    const bool loadedOk = LoadPedalKeys(path, loaded, loadError);
    FuzzCheck(loadedOk == ok && (ok ? SameKeys(loaded, keys) : loadError == path + ": " + error),
              "the file reads as its text");

    // Past the size bound the file is refused whatever it holds.
    file.Resize(std::max(text.size(), kMaxFileSize + 1));
    FuzzCheck(!LoadPedalKeys(path, loaded, loadError) && loadError == path + ": the keys file is too large",
              "a keys file past the bound is too large");
}

std::string MakeToken(FuzzedDataProvider& input, std::size_t size)
{
    constexpr std::string_view kAlnum = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string token(size, '0');
    for (char& c : token)
        c = kAlnum[input.ConsumeIntegralInRange<std::size_t>(0, kAlnum.size() - 1)];
    return token;
}

// "0x" and the value in 1 to `most` hex digits, leading zeros and case as the input says.
std::string WriteHex(FuzzedDataProvider& input, std::uint32_t value, std::size_t most)
{
    std::string digits;
    for (std::uint32_t v = value; v != 0; v >>= 4)
        digits.insert(digits.begin(), "0123456789abcdef"[v & 0xF]);
    if (digits.empty())
        digits = "0";
    digits.insert(0, input.ConsumeIntegralInRange<std::size_t>(0, most - digits.size()), '0');
    if (input.ConsumeBool())
        std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) { return char(std::toupper(c)); });
    return (input.ConsumeBool() ? "0X" : "0x") + digits;
}

// Blanks the reader ignores around names and values.
std::string Blanks(FuzzedDataProvider& input)
{
    constexpr std::string_view kBlanks = " \t";
    std::string blanks(input.ConsumeIntegralInRange<std::size_t>(0, 2), ' ');
    for (char& c : blanks)
        c = kBlanks[input.ConsumeIntegralInRange<std::size_t>(0, 1)];
    return blanks;
}

void CheckRoundTrip(FuzzedDataProvider& input)
{
    CPedalKeys keys;
    keys.updateAccessToken = MakeToken(input, kUpdateAccessTokenLength);
    keys.closingToken1 = MakeToken(input, kClosingTokenLength);
    keys.closingToken2 = MakeToken(input, kClosingTokenLength);
    keys.handshakeK0 = input.ConsumeIntegral<std::uint32_t>();
    keys.handshakeK1 = input.ConsumeIntegral<std::uint32_t>();
    keys.handshakeK2 = input.ConsumeIntegral<std::uint32_t>();
    keys.unlockValue = input.ConsumeIntegral<std::uint16_t>();
    const std::array<std::string, 7> values{
        keys.updateAccessToken, keys.closingToken1, keys.closingToken2,
        WriteHex(input, keys.handshakeK0, 8), WriteHex(input, keys.handshakeK1, 8),
        WriteHex(input, keys.handshakeK2, 8), WriteHex(input, keys.unlockValue, 4)};

    std::array<std::size_t, 7> order{0, 1, 2, 3, 4, 5, 6};
    for (std::size_t i = order.size() - 1; i > 0; --i)
        std::swap(order[i], order[input.ConsumeIntegralInRange<std::size_t>(0, i)]);
    std::string text;
    for (std::size_t index : order) {
        if (input.ConsumeBool())
            text += Blanks(input) + "# a comment = 0x1\n" + Blanks(input) + "\n";
        text += Blanks(input) + std::string(kKeyNames[index].name) + Blanks(input) + "=" + Blanks(input)
                + values[index] + Blanks(input);
        if (input.ConsumeBool())
            text += "# comment";
        text += input.ConsumeBool() ? "\r\n" : "\n";
    }
    if (input.ConsumeBool())
        text.pop_back();   // no newline after the last line

    CPedalKeys read;
    std::string error;
    FuzzCheck(ParsePedalKeys(text, read, error), "a written keys file is read");
    FuzzCheck(SameKeys(read, keys), "a written keys file reads back as written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckArbitraryText(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider input(data, size);
    CheckRoundTrip(input);
    return 0;
}
