// libFuzzer target: ReadWavFile on arbitrary file contents, with and without
// loading the samples.
#include "audio/WavReader.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One in-memory file, rewritten for every input and read through its path.
struct CMemFile {
    int fd = memfd_create("wav-fuzz", 0);
    QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
};

CMemFile& File()
{
    static CMemFile file;
    if (file.fd < 0)
        std::abort();
    return file;
}

bool Store(const std::uint8_t* data, std::size_t size)
{
    CMemFile& file = File();
    if (ftruncate(file.fd, 0) != 0)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(file.fd, data + done, size - done, off_t(done));
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!Store(data, size))
        std::abort();
    WavInfo header;
    const int result = ReadWavFile(File().path, header, false);
    if (header.pData)
        std::abort();   // the header-only read never loads samples
    if (result != WAV_OK)
        return 0;
    // Only bytes the file holds are counted.
    if (header.nDataOffset > size || header.dwDataLength > size - header.nDataOffset)
        std::abort();
    WavInfo full;
    if (ReadWavFile(File().path, full, true) != WAV_OK || !full.pData ||
        full.dwDataLength != header.dwDataLength || full.nDataOffset != header.nDataOffset)
        std::abort();
    if (full.dwDataLength > 0 && std::memcmp(full.pData.get(), data + full.nDataOffset, full.dwDataLength) != 0)
        std::abort();
    return 0;
}
