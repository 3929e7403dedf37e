// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the firmware file check: ReadFirmwareFile on arbitrary
// file contents. The verdict must be the one the layout gives (tag "SPL-2" at
// 16, the image from 48), the same twice, and a file beyond the size bound is
// refused before it is read. The input is also taken as an image: the file
// the writer makes of it must pass the check and give the image back.
#include "fuzz/FuzzSupport.h"
#include "link/FirmwareFile.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

bool TagAt16(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 21 && std::memcmp(bytes.data() + 16, "SPL-2", 5) == 0;
}

// The step the layout refuses the bytes at; empty when they pass.
QString ExpectedStep(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return QString::fromLatin1(FirmwareFileStep::kEmpty);
    if (!TagAt16(bytes))
        return QString::fromLatin1(FirmwareFileStep::kHeader);
    if (bytes.size() <= kFirmwareHeaderSize)
        return QString::fromLatin1(FirmwareFileStep::kImage);
    return {};
}

struct CRead {
    CResult result;
    std::vector<std::uint8_t> image;
};

CRead Read(const QString& path)
{
    CRead read;
    read.result = ReadFirmwareFile(path, read.image);
    return read;
}

bool SameRead(const CRead& a, const CRead& b)
{
    return a.result.Cause() == b.result.Cause() && a.image == b.image;
}

// Reads `bytes` as a firmware file and checks the verdict and the image.
CRead CheckFile(std::span<const std::uint8_t> bytes)
{
    CFuzzFile& file = CFuzzFile::Get();
    file.Store(bytes.data(), bytes.size());
    const QString path = QString::fromStdString(file.Path());

    const CRead read = Read(path);
    FuzzCheck(SameRead(read, Read(path)), "the same file gets the same verdict twice");
    FuzzCheck(read.result.Step() == ExpectedStep(bytes), "the verdict follows the header layout");
    FuzzCheck(FirmwareHeaderMatches(bytes) == TagAt16(bytes), "the header check looks at the tag and the '2' only");
    if (read.result.Succeeded()) {
        FuzzCheck(read.image.size() == bytes.size() - kFirmwareHeaderSize
                      && std::equal(read.image.begin(), read.image.end(), bytes.begin() + kFirmwareHeaderSize),
                  "the image is the bytes after the header");
    } else {
        FuzzCheck(read.image.empty(), "a refused file yields no image");
    }
    FuzzCheck(FirmwareFileMessage(read.result, path).isEmpty() == read.result.Succeeded(),
              "a refused file gets its message");
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    CheckFile(input);

    // The same bytes followed by a hole up to one byte past the bound: refused
    // by its size, before the reader allocates for it (-malloc_limit_mb).
    CFuzzFile& file = CFuzzFile::Get();
    file.Resize(std::max(size, kMaxFirmwareImageSize + kFirmwareHeaderSize + 1));
    const CRead large = Read(QString::fromStdString(file.Path()));
    FuzzCheck(large.result.Step() == QLatin1String(FirmwareFileStep::kTooLarge) && large.image.empty(),
              "a file past the bound is too large");

    // The input as an image: written, then read back.
    const std::vector<std::uint8_t> written = FirmwareFileBytes(input);
    FuzzCheck(written.size() == kFirmwareHeaderSize + size, "the writer puts the header before the image");
    const CRead back = CheckFile(written);
    FuzzCheck(back.result.Step() == (size == 0 ? QString::fromLatin1(FirmwareFileStep::kImage) : QString()),
              "a written file passes the check");
    FuzzCheck(back.image == std::vector<std::uint8_t>(input.begin(), input.end()), "a written file gives its image back");
    return 0;
}
