// libFuzzer target for the firmware file check: ReadFirmwareFile on arbitrary
// file contents. The verdict must be the one the layout gives (tag "SPL-2" at
// 16, the image from 48), the same twice, and a file beyond the size bound is
// refused before it is read.
#include "fuzz/FuzzSupport.h"
#include "link/FirmwareFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

EFirmwareFile ExpectedVerdict(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return EFirmwareFile::Empty;
    if (size < 21 || std::memcmp(data + 16, "SPL-2", 5) != 0)
        return EFirmwareFile::NotMatch;
    if (size <= kFirmwareHeaderSize)
        return EFirmwareFile::NoPayload;
    return EFirmwareFile::Loaded;
}

bool SameFile(const CFirmwareFile& a, const CFirmwareFile& b)
{
    return a.result == b.result && a.image == b.image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzFile& file = CFuzzFile::Get();
    file.Store(data, size);
    const QString path = QString::fromStdString(file.Path());

    const CFirmwareFile first = ReadFirmwareFile(path);
    FuzzCheck(SameFile(first, ReadFirmwareFile(path)), "the same file gets the same verdict twice");
    FuzzCheck(first.result == ExpectedVerdict(data, size), "the verdict follows the header layout");
    std::vector<std::uint8_t> bytes(data, data + size);
    FuzzCheck(FirmwareHeaderMatches(bytes) == (size >= 21 && std::memcmp(data + 16, "SPL-2", 5) == 0),
              "the header check looks at the tag and the '2' only");
    if (first.result == EFirmwareFile::Loaded) {
        FuzzCheck(first.image.size() == size - kFirmwareHeaderSize
                      && std::equal(first.image.begin(), first.image.end(), data + kFirmwareHeaderSize),
                  "the image is the bytes after the header");
    } else {
        FuzzCheck(first.image.empty(), "a refused file yields no image");
    }
    FuzzCheck(FirmwareFileMessage(first, path).isEmpty() == (first.result == EFirmwareFile::Loaded),
              "every refused file gets its message");

    // The same bytes followed by a hole up to one byte past the bound: refused
    // by its size, before the reader allocates for it (-malloc_limit_mb).
    file.Resize(std::max(size, kMaxFirmwareImageSize + kFirmwareHeaderSize + 1));
    const CFirmwareFile large = ReadFirmwareFile(path);
    FuzzCheck(large.result == EFirmwareFile::TooLarge && large.image.empty(), "a file past the bound is too large");
    FuzzCheck(!FirmwareFileMessage(large, path).isEmpty(), "a file too large gets its message");
    return 0;
}
