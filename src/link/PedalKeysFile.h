// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the keys file (pedal-keys.conf) is looked for, first found wins:
//   $XDG_CONFIG_HOME/trellan/pedal-keys.conf  (~/.config when unset)
//   /etc/trellan/pedal-keys.conf
//   <program folder>/pedal-keys.conf          (placeholder values)
#include <QString>
#include <QStringList>

// The places in the order they are tried. Messages about a missing keys file
// name them from here.
QStringList PedalKeysSearchPaths();

// The keys file to read: `given` (trellanctl --keys) when not empty, else the
// first of the search paths that exists, else the program folder's path (so
// a failed read names it).
QString FindPedalKeysFile(const QString& given = {});

// The program folder's keys file, whose placeholder values only the virtual
// pedal accepts.
QString PlaceholderPedalKeysFile();
// Says that the pedal refused the handshake made with those placeholders and
// where the pedal's own keys go.
QString PlaceholderKeysRefusedText();

// The detail of every message about unusable keys: the reason (file and key
// named, never a value) and the places the file is looked for.
QString PedalKeysFaultText(const QString& keysError);
