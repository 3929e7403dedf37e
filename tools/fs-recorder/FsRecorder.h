// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record format of the file-system recorder (libfs_recorder.so), shared
// by the recorder and the programs that read its log.
//
// The recorder is preloaded (LD_PRELOAD) into a program and appends to the
// file named by TRELLAN_FSREC_LOG one record for each operation that changed
// something under the folder named by TRELLAN_FSREC_ROOT (an absolute path
// without a trailing slash), and for each flush of a file or folder there.
// Paths are relative to that folder ("" is the folder itself). A record:
//
//   u32 magic 0x43455246 ("FREC"), u32 kind, u32 pid, u32 flags,
//   i64 number (an offset, a length), u32 size of path, u32 size of second
//   path, u32 size of data, then the two paths and the data.
//
// All numbers are little-endian (the build machine's order). Operations that
// failed are not recorded. An operation the recorder cannot describe for a
// replay (a link, a copy inside the kernel, a stream opened for writing) is
// recorded as FSREC_UNSUPPORTED with its function's name as the data.
#include <stdint.h>

#define FSREC_MAGIC 0x43455246u

enum FsRecKind {
    FSREC_CREATE = 1,        // path: a new empty file
    FSREC_WRITE = 2,         // path, number = offset, data = the bytes written
    FSREC_TRUNCATE = 3,      // path, number = the new length
    FSREC_RENAME = 4,        // path -> second path; flags = renameat2 flags
    FSREC_UNLINK = 5,        // path
    FSREC_MKDIR = 6,         // path
    FSREC_RMDIR = 7,         // path
    FSREC_FSYNC = 8,         // path; flags: FSREC_DATA_ONLY, FSREC_FOLDER
    FSREC_SYNCFS = 9,        // the whole file system (syncfs, sync)
    FSREC_SYNC_RANGE = 10,   // path: sync_file_range, which orders nothing
    FSREC_UNSUPPORTED = 11,  // path, data = the function's name
};

enum FsRecFlushFlags {
    FSREC_DATA_ONLY = 1,     // fdatasync
    FSREC_FOLDER = 2,        // the flushed path is a folder
};

struct FsRecHeader {
    uint32_t magic;
    uint32_t kind;
    uint32_t pid;
    uint32_t flags;
    int64_t number;
    uint32_t pathSize;
    uint32_t path2Size;
    uint32_t dataSize;
};
