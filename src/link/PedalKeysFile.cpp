// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PedalKeysFile.h"

#include "common/ProgramDir.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString kFileName = QStringLiteral("pedal-keys.conf");
}

// The order is the user's config folder, then /etc, then the program folder; the first entry is
// left out when Qt reports no writable config location, so the list holds two or three paths and
// its last is always the placeholder file.
QStringList PedalKeysSearchPaths()
{
    const QString userConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QStringList paths;
    if (!userConfig.isEmpty())
        paths << userConfig + QStringLiteral("/trellan/") + kFileName;
    paths << QStringLiteral("/etc/trellan/") + kFileName << PlaceholderPedalKeysFile();
    return paths;
}

QString FindPedalKeysFile(const QString& given)
{
    // A path given explicitly is returned without checking that it exists, so a wrong --keys path
    // fails at the read instead of falling back to the search.
    if (!given.isEmpty())
        return given;
    const QStringList paths = PedalKeysSearchPaths();
    for (const QString& path : paths) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return paths.last();
}

QString PlaceholderPedalKeysFile()
{
    return ProgramDir() + kFileName;
}

QString PlaceholderKeysRefusedText()
{
    // %2 is the first search path: the user's config file, or the /etc one when Qt knows no config
    // folder.
    return QStringLiteral("the pedal refused the handshake made with the placeholder keys of %1, which only the "
                          "virtual pedal accepts. Put your pedal's own keys in %2 (see \"The keys file\" in the README).")
        .arg(PlaceholderPedalKeysFile(), PedalKeysSearchPaths().first());
}

QString PedalKeysFaultText(const QString& keysError)
{
    // The reason, a blank line, then one search path per line in the order they are tried.
    return keysError + QStringLiteral("\n\nThe keys file is looked for at:\n") + PedalKeysSearchPaths().join(u'\n');
}
