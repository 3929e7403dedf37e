// SPDX-License-Identifier: GPL-3.0-or-later
#include "pedal-sim/SimSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace PedalSimDetail {

namespace {

// Splits at each separator and drops empty items, so "a,,b" gives {"a","b"} and "" gives nothing.
// The loop runs while start <= size so the item after the last separator is still taken, and
// find's npos is clamped to size. For "a,b": end 1 pushes "a", start 2, end 3 pushes "b", start 4
// ends the loop.
std::vector<std::string> SplitList(const std::string& text, char separator = ',')
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// strtoul would skip leading blanks and accept a sign (a minus wraps to a huge value), so those
// are refused first. errno catches out-of-range input, *end catches trailing text, and max bounds
// the result.
bool ParseNumber(const std::string& text, int base, unsigned long max, unsigned long& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, base);
    return errno == 0 && *end == '\0' && value <= max;
}

// An all-blank line gives "". Otherwise spaces, tabs and carriage returns are stripped at both
// ends, so lines ending in CR LF read the same.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Text before '#' names the target. An optional "#N" sets ordinal, decimal 1..1000000; 0 is
// refused because ordinal 0 means every request. A name outside the word table is read as a hex
// command code up to FF, e.g. "3a#2" gives Code 0x3A on its second request only.
bool ParseTarget(const std::string& text, CFault& fault)
{
    const std::size_t hash = text.find('#');
    const std::string name = text.substr(0, hash);
    if (hash != std::string::npos) {
        unsigned long ordinal = 0;
        if (!ParseNumber(text.substr(hash + 1), 10, 1000000, ordinal) || ordinal == 0)
            return false;
        fault.ordinal = static_cast<int>(ordinal);
    }
    static const std::map<std::string, ETarget> words{{"wake", ETarget::Wake},
                                                      {"unlock1", ETarget::Unlock1},
                                                      {"unlock2", ETarget::Unlock2},
                                                      {"data", ETarget::Data},
                                                      {"check", ETarget::Check}};
    if (const auto it = words.find(name); it != words.end()) {
        fault.target = it->second;
        return true;
    }
    unsigned long code = 0;
    if (!ParseNumber(name, 16, 0xFF, code))
        return false;
    fault.target = ETarget::Code;
    fault.code = static_cast<std::uint8_t>(code);
    return true;
}

// Bare words map straight to a kind. Otherwise the form is "name=value" with a decimal value up to
// 600000. delay takes any value, while match-on needs at least 1 because reads count from 1.
// "delay=250" gives Delay with value 250.
bool ParseKind(const std::string& text, CFault& fault)
{
    static const std::map<std::string, EFaultKind> plain{
        {"silent", EFaultKind::Silent},           {"wrong-code", EFaultKind::WrongCode},
        {"short", EFaultKind::Short},             {"read-error", EFaultKind::ReadError},
        {"write-error", EFaultKind::WriteError}, {"bad-checksum", EFaultKind::BadChecksum},
        {"unplug", EFaultKind::Unplug},           {"wrong-ack", EFaultKind::WrongAck},
        {"never-match", EFaultKind::NeverMatch}, {"reject", EFaultKind::Reject}};
    if (const auto it = plain.find(text); it != plain.end()) {
        fault.kind = it->second;
        return true;
    }
    const std::size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    unsigned long value = 0;
    if (eq == std::string::npos || !ParseNumber(text.substr(eq + 1), 10, 600000, value))
        return false;
    fault.value = static_cast<int>(value);
    if (name == "delay")
        fault.kind = EFaultKind::Delay;
    else if (name == "match-on" && value >= 1)
        fault.kind = EFaultKind::MatchOn;
    else
        return false;
    return true;
}

}  // namespace

// Four lowercase hex digits each, e.g. {0x84FE, 0x0017} gives "84fe:0017". Nine characters plus
// the terminator fit in 16.
std::string IdText(CSimId id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
    return text;
}

// "none" gives an empty list. Otherwise this is a comma list of hex vendor:product pairs, each up
// to FFFF, and one bad item fails the whole text.
bool ParseIds(const std::string& text, std::vector<CSimId>& ids)
{
    ids.clear();
    if (text == "none")
        return true;
    for (const auto& item : SplitList(text)) {
        const std::size_t colon = item.find(':');
        unsigned long vendor = 0, product = 0;
        if (colon == std::string::npos || !ParseNumber(item.substr(0, colon), 16, 0xFFFF, vendor)
            || !ParseNumber(item.substr(colon + 1), 16, 0xFFFF, product))
            return false;
        ids.push_back({static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)});
    }
    return true;
}

bool ParseVersion(const std::string& text, std::array<std::uint8_t, 3>& version)
{
    // Dots are counted as well because SplitList drops empty items: "1..0.12" splits into three
    // items but holds three dots, so it is refused. "1.0.12" gives {1, 0, 12}.
    const auto items = SplitList(text, '.');
    if (items.size() != 3 || std::count(text.begin(), text.end(), '.') != 2)
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        unsigned long v = 0;
        if (!ParseNumber(items[i], 10, 255, v))
            return false;
        version[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}

// Exactly three comma-separated hex words, each up to FFFFFFFF.
bool ParseChallenge(const std::string& text, std::array<std::uint32_t, 3>& challenge)
{
    const auto items = SplitList(text);
    if (items.size() != 3)
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        unsigned long v = 0;
        if (!ParseNumber(items[i], 16, 0xFFFFFFFFul, v))
            return false;
        challenge[i] = static_cast<std::uint32_t>(v);
    }
    return true;
}

// Each item is "target:kind", split at its first colon, e.g. "wake:silent" or "3a#2:delay=250".
// Empty text gives an empty list and succeeds.
bool ParseFaults(const std::string& text, std::vector<CFault>& faults)
{
    faults.clear();
    for (const auto& item : SplitList(text)) {
        const std::size_t colon = item.find(':');
        CFault fault;
        if (colon == std::string::npos || !ParseTarget(item.substr(0, colon), fault)
            || !ParseKind(item.substr(colon + 1), fault))
            return false;
        faults.push_back(fault);
    }
    return true;
}

// A value ending in "us" is microseconds up to 60000000; otherwise it is milliseconds up to 60000,
// times 1000. Both caps are 60 seconds. "250us" gives 250 and "5" gives 5000. A bare "us" falls to
// the millisecond branch and fails.
bool ParseLatency(const std::string& text, long& microseconds)
{
    const bool us = text.size() > 2 && text.compare(text.size() - 2, 2, "us") == 0;
    unsigned long value = 0;
    if (!ParseNumber(us ? text.substr(0, text.size() - 2) : text, 10, us ? 60000000 : 60000, value))
        return false;
    microseconds = static_cast<long>(us ? value : value * 1000);
    return true;
}

bool ReadSimKeys(const std::string& path, CSimKeys& keys, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot read";
        return false;
    }
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        // Text after '#' is dropped. Lines without '=' are ignored, and a later duplicate name
        // overwrites an earlier one.
        line = Trimmed(line.substr(0, line.find('#')));
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[Trimmed(line.substr(0, eq))] = Trimmed(line.substr(eq + 1));
    }
    CSimKeys read;
    // The value needs a "0x" prefix and at least one digit after it. Only the first failure's
    // message is kept.
    const auto hex = [&](const char* name, unsigned long max, unsigned long& out) {
        const auto it = values.find(name);
        const bool ok = it != values.end() && it->second.size() > 2 && it->second.compare(0, 2, "0x") == 0
                        && ParseNumber(it->second.substr(2), 16, max, out);
        if (!ok && error.empty())
            error = path + ": " + name + " missing or malformed";
        return ok;
    };
    const auto token = [&](const char* name, std::size_t length, std::string& out) {
        const auto it = values.find(name);
        const bool ok = it != values.end() && it->second.size() == length;
        if (ok)
            out = it->second;
        else if (error.empty())
            error = path + ": " + name + " missing or malformed";
        return ok;
    };
    // Cleared so that the first failing name of this call is reported, not a message left from
    // before.
    error.clear();
    unsigned long k0 = 0, k1 = 0, k2 = 0, unlock = 0;
    // Non-short-circuit & makes every check run. error keeps the first failure in this order. The
    // tokens must be exactly 29 and 59 characters long.
    const bool ok = token("update_access_token", 29, read.accessToken) & token("closing_token_1", 59, read.closing1)
                    & token("closing_token_2", 59, read.closing2) & hex("handshake_k0", 0xFFFFFFFF, k0)
                    & hex("handshake_k1", 0xFFFFFFFF, k1) & hex("handshake_k2", 0xFFFFFFFF, k2)
                    & hex("unlock_value", 0xFFFF, unlock);
    // On failure keys is left untouched, because read is assigned only at the end.
    if (!ok)
        return false;
    read.k0 = static_cast<std::uint32_t>(k0);
    read.k1 = static_cast<std::uint32_t>(k1);
    read.k2 = static_cast<std::uint32_t>(k2);
    // e.g. 0x1234 gives unlockHigh 0x12 and unlockLow 0x34.
    read.unlockHigh = static_cast<std::uint8_t>(unlock >> 8);
    read.unlockLow = static_cast<std::uint8_t>(unlock);
    keys = read;
    return true;
}

// All arithmetic wraps modulo 2^32. c2 + k2 is rotated left by 13, so 0x00080000 becomes
// 0x00000001 as bit 19 wraps to bit 0. That rotation is XORed with (c0 ^ k0) + c1 * k1.
std::uint32_t ExpectedAnswer(const CSimKeys& keys, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2)
{
    const std::uint32_t mixed = c2 + keys.k2;
    const std::uint32_t rotated = (mixed << 13) | (mixed >> 19);
    return ((c0 ^ keys.k0) + c1 * keys.k1) ^ rotated;
}

}  // namespace PedalSimDetail
