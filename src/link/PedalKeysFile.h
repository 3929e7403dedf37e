#pragma once
// Where the keys file (pedal-keys.conf) is looked for: beside the program.
#include <QString>
#include <QStringList>

// The places in the order they are tried. Messages about a missing keys file
// name them from here.
QStringList PedalKeysSearchPaths();
