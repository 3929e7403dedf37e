// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FirstPaintProbe.h"
#include "app/KelmoApp.h"
#include "app/StartOptions.h"
#include "common/DataFolders.h"
#include "library/Demo.h"
#include "library/DemoVolume.h"
#include "link/FirmwareFile.h"
#include "link/PedalKeysFile.h"
#include "ui/Accessibility.h"

#include <cstdio>

int main(int argc, char** argv)
{
    MarkMainStart();
    // Read before the window system is asked for anything, so that --help
    // and a bad argument need no display.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    CStartOptions options;
    if (const std::optional<int> exitCode = ParseStartOptions(args, options))
        return *exitCode;
    if (!EnsureHomeFolder()) {
        std::fprintf(stderr, "trellan: %s\n", qPrintable(NoHomeFolderText()));
        return 1;
    }
    QString error;
    if (options.bDemo && !EnterDemo(argv, EDemoVolume::Fresh, FindPedalKeysFile(), FirmwareFileBytes(DemoFirmwareImage()), options.strRoot, error)) {
        std::fprintf(stderr, "trellan: %s\n", qPrintable(error));
        return 1;
    }
    CKelmoApp theApp(argc, argv);
    const CSessionBusConnect busConnect;   // beside the window's construction
    theApp.InitInstance(options);
    return 0;
}
