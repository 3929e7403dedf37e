// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VolumeDiscovery.h"

#include <QDir>
#include <QFileInfo>

// Platform-neutral helpers over the discovered volumes: the pedal's walk, caption matching against
// device words, the logo path and a checked user-named root.
QStringList PedalVolumeWalk(const CPedalVolumes& volumes)
{
    if (!volumes.strOwnRoot.isEmpty())
        return {volumes.strOwnRoot};
    if (volumes.bOwnDisk)
        return {};
    return volumes.roots;
}

bool MatchDeviceWord(const QStringList& captions, const QStringList& deviceWords, QString& word)
{
    bool found = false;
    for (const QString& caption : captions) {
        for (const QString& candidate : deviceWords) {
            // An empty word is skipped, because every caption contains the empty string.
            if (!candidate.isEmpty() && caption.contains(candidate, Qt::CaseSensitive)) {
                word = candidate;
                found = true;
                break;
            }
        }
    }
    return found;
}

bool QueryUsbDiskModel(QString& word, const QStringList& deviceWords)
{
    return MatchDeviceWord(UsbDiskCaptions(), deviceWords, word);
}

QString DeviceLogoPath(const QString& appDir, const QString& word)
{
    // Example: appDir "/opt/app/" and word "X" give "/opt/app/img/X_log.png".
    return QStringLiteral("%1img/%2_log.png").arg(appDir, word);
}

bool GivenVolumeRoot(const QString& given, QString& root)
{
    const QFileInfo info(given);
    if (given.isEmpty() || !info.isDir() || !info.isReadable() || !info.isExecutable())
        return false;
    // Example: "media/../pedal" relative to /home/u cleans to "/home/u/pedal" and then gains '/'.
    // The root "/" already ends in '/' and stays as it is.
    root = QDir::cleanPath(info.absoluteFilePath());
    if (!root.endsWith(u'/'))
        root += u'/';
    return true;
}
