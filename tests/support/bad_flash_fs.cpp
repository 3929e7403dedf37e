// SPDX-License-Identifier: GPL-3.0-or-later
// A disk that stores a byte wrong, for the tests of checks that must reach
// the device: a FUSE file system passing every call through to a backing
// folder, except that a write covering byte BAD_FLASH_OFFSET of a file whose
// name contains BAD_FLASH_NAME stores that byte with its lowest bit flipped.
// The kernel keeps the pages as they were written (kernel_cache), so only a
// read that goes past the page cache to this "device" sees the fault.
//
//   bad_flash_fs BACKING MOUNTPOINT [fuse options]   (environment as above)
#define FUSE_USE_VERSION 26
#include <fuse.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_backing;
std::string g_badName;
off_t g_badOffset = -1;

std::string Backing(const char* path)
{
    return g_backing + path;
}

int Errno(int result)
{
    return result < 0 ? -errno : result;
}

int GetAttr(const char* path, struct stat* st)
{
    return Errno(::lstat(Backing(path).c_str(), st));
}

int FGetAttr(const char*, struct stat* st, fuse_file_info* fi)
{
    return Errno(::fstat(static_cast<int>(fi->fh), st));
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*)
{
    DIR* dir = ::opendir(Backing(path).c_str());
    if (!dir)
        return -errno;
    while (dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        if (fill(buf, entry->d_name, &st, 0))
            break;
    }
    ::closedir(dir);
    return 0;
}

int MkDir(const char* path, mode_t mode)
{
    return Errno(::mkdir(Backing(path).c_str(), mode));
}

int RmDir(const char* path)
{
    return Errno(::rmdir(Backing(path).c_str()));
}

int Unlink(const char* path)
{
    return Errno(::unlink(Backing(path).c_str()));
}

int Rename(const char* from, const char* to)
{
    return Errno(::rename(Backing(from).c_str(), Backing(to).c_str()));
}

int Chmod(const char* path, mode_t mode)
{
    return Errno(::chmod(Backing(path).c_str(), mode));
}

int Truncate(const char* path, off_t size)
{
    return Errno(::truncate(Backing(path).c_str(), size));
}

int FTruncate(const char*, off_t size, fuse_file_info* fi)
{
    return Errno(::ftruncate(static_cast<int>(fi->fh), size));
}

int Utimens(const char* path, const timespec times[2])
{
    return Errno(::utimensat(AT_FDCWD, Backing(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Open(const char* path, fuse_file_info* fi)
{
    const int fd = ::open(Backing(path).c_str(), fi->flags & ~O_DIRECT);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi)
{
    const int fd = ::open(Backing(path).c_str(), (fi->flags & ~O_DIRECT) | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    return Errno(static_cast<int>(::pread(static_cast<int>(fi->fh), buf, size, offset)));
}

int Write(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    const char* data = buf;
    std::vector<char> stored;
    if (g_badOffset >= offset && g_badOffset < offset + static_cast<off_t>(size) &&
        std::strstr(path, g_badName.c_str()) != nullptr) {
        stored.assign(buf, buf + size);
        stored[static_cast<std::size_t>(g_badOffset - offset)] ^= 1;
        data = stored.data();
    }
    return Errno(static_cast<int>(::pwrite(static_cast<int>(fi->fh), data, size, offset)));
}

int Release(const char*, fuse_file_info* fi)
{
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int FSync(const char*, int dataOnly, fuse_file_info* fi)
{
    const int fd = static_cast<int>(fi->fh);
    return Errno(dataOnly ? ::fdatasync(fd) : ::fsync(fd));
}

int StatFs(const char* path, struct statvfs* st)
{
    return Errno(::statvfs(Backing(path).c_str(), st));
}

}  // namespace

int main(int argc, char** argv)
{
    const char* name = std::getenv("BAD_FLASH_NAME");
    const char* offset = std::getenv("BAD_FLASH_OFFSET");
    if (argc < 3 || !name || !offset) {
        std::fputs("usage: BAD_FLASH_NAME=TEXT BAD_FLASH_OFFSET=N bad_flash_fs BACKING MOUNTPOINT [options]\n", stderr);
        return 2;
    }
    g_backing = argv[1];
    g_badName = name;
    g_badOffset = std::atoll(offset);
    fuse_operations ops {};
    ops.getattr = GetAttr;
    ops.fgetattr = FGetAttr;
    ops.readdir = ReadDir;
    ops.mkdir = MkDir;
    ops.rmdir = RmDir;
    ops.unlink = Unlink;
    ops.rename = Rename;
    ops.chmod = Chmod;
    ops.truncate = Truncate;
    ops.ftruncate = FTruncate;
    ops.utimens = Utimens;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.release = Release;
    ops.fsync = FSync;
    ops.statfs = StatFs;
    // Single-threaded, in the foreground, the kernel's page cache kept across opens.
    std::vector<char*> args{argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s"),
                            const_cast<char*>("-o"), const_cast<char*>("kernel_cache")};
    for (int i = 3; i < argc; ++i)
        args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
