#include "app/Demo.h"

#include "common/DeviceKind.h"
#include "common/ProgramDir.h"
#include "library/DemoVolume.h"
#include "link/PedalKeysFile.h"

#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// Set for the program started again with the virtual pedal preloaded; holds
// the LD_PRELOAD it had before, to give its own children.
constexpr char kDemoStartedVar[] = "TRELLAN_DEMO_STARTED";

bool WriteDemoFiles(QString& error)
{
    if (!QDir().mkpath(DemoVolumeRoot())) {
        error = QStringLiteral("cannot make the demo folder %1").arg(DemoVolumeRoot());
        return false;
    }
    // The virtual pedal is of the handshake kind unless PEDAL_SIM_IDS says
    // otherwise; its loops carry the 32-bit header either way.
    return WriteDemoVolume(DemoVolumeRoot(), KIND_CMD_HANDSHAKE, error) &&
           WriteDemoFirmware(DemoFirmwarePath(), error);
}

// Starts this program again with the virtual pedal preloaded.
bool RestartWithVirtualPedal(char** argv, QString& error)
{
    const QByteArray library = VirtualPedalLibrary().toLocal8Bit();
    if (access(library.constData(), R_OK) != 0) {
        error = QStringLiteral("the virtual pedal %1 is missing").arg(VirtualPedalLibrary());
        return false;
    }
    const QByteArray previous = qgetenv("LD_PRELOAD");
    setenv(kDemoStartedVar, previous.constData(), 1);
    setenv("LD_PRELOAD", (previous.isEmpty() ? library : library + ':' + previous).constData(), 1);
    // The virtual pedal checks the handshake against the keys the link reads.
    if (qEnvironmentVariableIsEmpty("PEDAL_SIM_KEYS"))
        setenv("PEDAL_SIM_KEYS", FindPedalKeysFile().toLocal8Bit().constData(), 1);
    execv("/proc/self/exe", argv);
    error = QStringLiteral("cannot start the demo (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

}  // namespace

QString DemoFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/trellan/demo/");
}

QString DemoVolumeRoot()
{
    return DemoFolder() + QStringLiteral("volume/");
}

QString DemoFirmwarePath()
{
    return DemoFolder() + QStringLiteral("demo-firmware.bin");
}

QString VirtualPedalLibrary()
{
    return ProgramDir() + QStringLiteral("demo/libpedal_sim.so");
}

bool EnterDemo(char** argv, CStartOptions& options, QString& error)
{
    if (!qEnvironmentVariableIsSet(kDemoStartedVar)) {
        if (!WriteDemoFiles(error))
            return false;
        std::printf("Trellan demo: a virtual pedal, the demo volume %s and the firmware file %s\n",
                    qPrintable(DemoVolumeRoot()), qPrintable(DemoFirmwarePath()));
        std::fflush(stdout);
        return RestartWithVirtualPedal(argv, error);
    }
    // Started again: the virtual pedal must have been loaded, or the real
    // hidapi would answer.
    if (!dlopen(VirtualPedalLibrary().toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD)) {
        error = QStringLiteral("the virtual pedal %1 could not be loaded").arg(VirtualPedalLibrary());
        return false;
    }
    // Programs this one starts (the transcoder) get the environment the user gave.
    const QByteArray previous = qgetenv(kDemoStartedVar);
    if (previous.isEmpty())
        unsetenv("LD_PRELOAD");
    else
        setenv("LD_PRELOAD", previous.constData(), 1);
    unsetenv(kDemoStartedVar);
    options.strRoot = DemoVolumeRoot();
    return true;
}
