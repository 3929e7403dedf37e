// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small FAT32 volume for tests: an image file made with mkfs.fat and
// mounted with fusefat (FUSE), the file system the pedal's volume has.
#include <QProcess>
#include <QString>
#include <memory>

// Why FAT32 images cannot be used on this machine (no /dev/fuse, a missing
// tool); empty when they can.
QString FatImageUnavailableReason();

// What `fsck.fat -n` said about an image.
struct CFsckReport {
    int exitCode = -1;
    QString output;
    bool Clean() const { return exitCode == 0; }
};

class CFatImage {
public:
    // The image file and the mount point are made in `folder`.
    explicit CFatImage(const QString& folder);
    CFatImage(const CFatImage&) = delete;
    CFatImage& operator=(const CFatImage&) = delete;
    ~CFatImage();   // unmounts when mounted

    // Makes an empty FAT32 image of `mebibytes` (33 is about the smallest
    // FAT32 takes, with 512-byte clusters). False with Error() set.
    bool Create(int mebibytes = 33);
    // Mounts it read-write; the fusefat program runs until the unmount.
    bool Mount();
    // Unmounts and waits for fusefat to write everything and end.
    bool Unmount();
    // Detaches the mount at once (`umount -l`) although files are open; the
    // file system stays alive for them until they are closed.
    bool DetachLazily();
    // Waits for fusefat to end (after a lazy detach, once the last file of
    // the detached volume has been closed).
    bool WaitForEnd(int timeoutMs = 30000);
    // fsck.fat -n on the image; the image must not be mounted.
    CFsckReport Check() const;

    bool IsMounted() const;
    // The mount point, ending in '/': the root of the volume while mounted.
    QString Root() const { return m_strMountPoint + u'/'; }
    QString MountPoint() const { return m_strMountPoint; }
    QString ImagePath() const { return m_strImage; }
    QString Error() const { return m_strError; }

private:
    bool Fail(const QString& why);
    QString FuseLogPath() const;
    QString FuseLog() const;   // its last lines

    QString m_strImage;
    QString m_strMountPoint;
    QString m_strError;
    std::unique_ptr<QProcess> m_fuse;
};
