#pragma once
#include <QString>
#include <QStringList>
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
