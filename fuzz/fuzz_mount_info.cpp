// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the mount table reader. Arbitrary text: the same
// entries twice, at most one per line, and no entry without its paths. Then a
// table written as the kernel writes /proc/self/mountinfo, with device numbers
// and paths the input chooses (escaped as the kernel escapes them), must read
// back entry by entry.
#include "fuzz/FuzzSupport.h"
#include "platform/VolumeDiscovery.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool SameEntries(const std::vector<CMountEntry>& a, const std::vector<CMountEntry>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CMountEntry& x, const CMountEntry& y) {
        return x.nMajor == y.nMajor && x.nMinor == y.nMinor && x.strFsRoot == y.strFsRoot
               && x.strMountPath == y.strMountPath;
    });
}

void CheckArbitraryText(const std::uint8_t* data, std::size_t size)
{
    // Raw data without a copy or a terminating zero: a read past it is caught.
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<CMountEntry> entries = ParseMountInfo(text);
    FuzzCheck(SameEntries(entries, ParseMountInfo(text)), "the same table gets the same entries twice");
    FuzzCheck(entries.size() <= std::size_t(std::count(data, data + size, '\n')) + 1, "at most one entry per line");
    FuzzCheck(std::none_of(entries.begin(), entries.end(),
                           [](const CMountEntry& e) { return e.strFsRoot.isEmpty() || e.strMountPath.isEmpty(); }),
              "every entry has both paths");
}

// The kernel writes space, tab, newline and backslash in a path as \ooo.
std::string Escape(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            const auto v = static_cast<unsigned char>(c);
            out += '\\';
            out += char('0' + (v >> 6));
            out += char('0' + ((v >> 3) & 7));
            out += char('0' + (v & 7));
        } else {
            out += c;
        }
    }
    return out;
}

// A path as the kernel shows one: never empty, no zero byte.
std::string MakePath(FuzzedDataProvider& input)
{
    std::string path = input.ConsumeRandomLengthString(40);
    path.erase(std::remove(path.begin(), path.end(), '\0'), path.end());
    return '/' + path;
}

void CheckRoundTrip(FuzzedDataProvider& input)
{
    struct CWritten {
        unsigned major;
        unsigned minor;
        std::string root;
        std::string mountPath;
    };
    std::vector<CWritten> written;
    std::string table;
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 6);
    for (std::size_t i = 0; i < count; ++i) {
        CWritten entry{input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint32_t>(),
                       MakePath(input), MakePath(input)};
        std::string line = std::to_string(20 + i) + " 1 " + std::to_string(entry.major) + ":"
                           + std::to_string(entry.minor) + " " + Escape(entry.root) + " "
                           + Escape(entry.mountPath) + " rw,relatime";
        const std::size_t optional = input.ConsumeIntegralInRange<std::size_t>(0, 3);
        for (std::size_t k = 0; k < optional; ++k)
            line += " shared:" + std::to_string(k + 1);
        line += " - vfat /dev/sd" + std::string(1, char('a' + i)) + "1 rw,fmask=0022";
        table += line + "\n";
        written.push_back(std::move(entry));
    }
    const std::vector<CMountEntry> read = ParseMountInfo(QByteArray::fromStdString(table));
    FuzzCheck(read.size() == written.size(), "every line the kernel writes is an entry");
    for (std::size_t i = 0; i < read.size(); ++i) {
        const CWritten& w = written[i];
        FuzzCheck(read[i].nMajor == w.major && read[i].nMinor == w.minor, "device numbers read back");
        FuzzCheck(read[i].strFsRoot == QString::fromStdString(w.root)
                      && read[i].strMountPath == QString::fromStdString(w.mountPath),
                  "escaped paths read back as written");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckArbitraryText(data, size);
    FuzzedDataProvider input(data, size);
    CheckRoundTrip(input);
    // Any bytes, escaped as the kernel does, unescape to themselves.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    FuzzCheck(UnescapeMountPath(QByteArray::fromStdString(Escape(bytes))) == QString::fromUtf8(bytes.data(), qsizetype(bytes.size())),
              "an escaped path unescapes to itself");
    return 0;
}
