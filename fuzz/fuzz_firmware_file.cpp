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

EFirmwareFile ExpectedVerdict(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return EFirmwareFile::Empty;
    if (!TagAt16(bytes))
        return EFirmwareFile::NotMatch;
    if (bytes.size() <= kFirmwareHeaderSize)
        return EFirmwareFile::NoPayload;
    return EFirmwareFile::Loaded;
}

bool SameFile(const CFirmwareFile& a, const CFirmwareFile& b)
{
    return a.result == b.result && a.image == b.image && a.reason == b.reason;
}

// Reads `bytes` as a firmware file and checks the verdict and the image.
CFirmwareFile CheckFile(std::span<const std::uint8_t> bytes)
{
    CFuzzFile& file = CFuzzFile::Get();
    file.Store(bytes.data(), bytes.size());
    const QString path = QString::fromStdString(file.Path());

    const CFirmwareFile read = ReadFirmwareFile(path);
    FuzzCheck(SameFile(read, ReadFirmwareFile(path)), "the same file gets the same verdict twice");
    FuzzCheck(read.result == ExpectedVerdict(bytes), "the verdict follows the header layout");
    FuzzCheck(FirmwareHeaderMatches(bytes) == TagAt16(bytes), "the header check looks at the tag and the '2' only");
    if (read.result == EFirmwareFile::Loaded) {
        FuzzCheck(read.image.size() == bytes.size() - kFirmwareHeaderSize
                      && std::equal(read.image.begin(), read.image.end(), bytes.begin() + kFirmwareHeaderSize),
                  "the image is the bytes after the header");
    } else {
        FuzzCheck(read.image.empty(), "a refused file yields no image");
    }
    FuzzCheck(FirmwareFileMessage(read, path).isEmpty() == (read.result == EFirmwareFile::Loaded),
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
    const CFirmwareFile large = ReadFirmwareFile(QString::fromStdString(file.Path()));
    FuzzCheck(large.result == EFirmwareFile::TooLarge && large.image.empty(), "a file past the bound is too large");

    // The input as an image: written, then read back.
    const std::vector<std::uint8_t> written = FirmwareFileBytes(input);
    FuzzCheck(written.size() == kFirmwareHeaderSize + size, "the writer puts the header before the image");
    const CFirmwareFile back = CheckFile(written);
    FuzzCheck(back.result == (size == 0 ? EFirmwareFile::NoPayload : EFirmwareFile::Loaded),
              "a written file passes the check");
    FuzzCheck(back.image == std::vector<std::uint8_t>(input.begin(), input.end()), "a written file gives its image back");
    return 0;
}
