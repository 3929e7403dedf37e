// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/DeviceKind.h"

#include <QString>
#include <QStringList>
#include <span>
#include <vector>

// Removable volumes and USB disk captions, as the platform reports them.
// Everything here reads the system only; nothing touches a window.

// One entry of the mount table.
struct CMountEntry {
    unsigned int nMajor = 0;
    unsigned int nMinor = 0;
    QString strFsRoot;      // the folder of the file system that is mounted
    QString strMountPath;   // where it is mounted, unescaped
};

// Parses the text of /proc/self/mountinfo. Lines that do not have the
// expected fields are skipped. Paths are unescaped ("\040" is a space).
std::vector<CMountEntry> ParseMountInfo(const QByteArray& text);

// Undoes the octal escapes of mount table paths ("\ooo" -> byte ooo); the
// result is decoded as UTF-8.
QString UnescapeMountPath(const QByteArray& escaped);

// Roots ("<mount path>/") of the mounted file systems whose disk counts as
// removable: sysfs removable = 1, or connected over usb, sdio or ieee1394.
// One root per device (its whole file system), in the fixed walk order:
// mount path descending.
QStringList RemovableVolumeRoots();

// The removable volumes as seen for the pedal, whose HID interface and mass
// storage share one USB device.
struct CPedalVolumes {
    QStringList roots;       // every removable volume, as RemovableVolumeRoots
    QString strOwnRoot;      // the one on the pedal's own USB device; empty when none is mounted
    bool bOwnDisk = false;   // the pedal's USB device carries a disk, mounted or not
};

// Reads the system. The pedal's USB devices are those with a HID node of one
// of pedalIds.
CPedalVolumes FindPedalVolumes(std::span<const CUsbId> pedalIds);

// The volumes to take as the pedal's, in the walk order; the last one is the
// root. The pedal's own volume alone, when it is mounted. None while the
// pedal's own disk is there but not mounted: other volumes are not the
// pedal's. Otherwise (the pedal's storage cannot be told apart) every
// removable volume, the walk that expects the pedal's volume to be the only
// one.
QStringList PedalVolumeWalk(const CPedalVolumes& volumes);

// A volume root the user named (--root): when `given` is a folder that may be
// read and entered, sets `root` to its absolute, clean path ending in '/'.
bool GivenVolumeRoot(const QString& given, QString& root);

// Captions ("<vendor> <model>", each trimmed) of the attached USB disks.
QStringList UsbDiskCaptions();

// True when one of the captions contains one of the device words
// (case-sensitive). word then holds the matched word; for each caption the
// first word that matches counts, and a later caption's match overwrites an
// earlier one. word is left untouched when the result is false.
bool MatchDeviceWord(const QStringList& captions, const QStringList& deviceWords, QString& word);

// MatchDeviceWord over the attached USB disks.
bool QueryUsbDiskModel(QString& word, const QStringList& deviceWords);

// "<appDir>img/<word>_log.png"; appDir ends in '/'.
QString DeviceLogoPath(const QString& appDir, const QString& word);
