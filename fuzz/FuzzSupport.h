// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fuzz targets share: the check of an invariant, and one in-memory
// file for the targets that read through a path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

// Stops the run with the broken invariant named; libFuzzer then saves the input.
inline void FuzzCheck(bool holds, const char* invariant)
{
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

// The file is rewritten for every input and read through /proc/self/fd/N.
class CFuzzFile {
public:
    static CFuzzFile& Get()
    {
        static CFuzzFile file;
        if (file.m_fd < 0)
            std::abort();
        return file;
    }

    const std::string& Path() const { return m_path; }

    // The file holds exactly these bytes; aborts when the file cannot be written.
    void Store(const std::uint8_t* data, std::size_t size)
    {
        if (ftruncate(m_fd, 0) != 0)
            std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(m_fd, data + done, size - done, off_t(done));
            if (n <= 0)
                std::abort();
            done += std::size_t(n);
        }
    }

    // Makes the file `size` bytes long without writing them (a hole reads as
    // zeros), so size checks can be driven far beyond the input.
    void Resize(std::size_t size)
    {
        if (ftruncate(m_fd, off_t(size)) != 0)
            std::abort();
    }

private:
    CFuzzFile() : m_fd(memfd_create("trellan-fuzz", 0)), m_path("/proc/self/fd/" + std::to_string(m_fd)) {}

    int m_fd;
    std::string m_path;
};
