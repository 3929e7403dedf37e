#include "link/PedalKeysFile.h"

#include "common/ProgramDir.h"

QStringList PedalKeysSearchPaths()
{
    return {ProgramDir() + QStringLiteral("pedal-keys.conf")};
}
