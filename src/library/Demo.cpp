// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Demo.h"

#include "common/ProgramDir.h"
#include "library/DemoVolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Set for the program started again with the virtual pedal preloaded; holds
// the LD_PRELOAD it had before, to give its own children.
constexpr char kDemoStartedVar[] = "TRELLAN_DEMO_STARTED";
// The descriptor the virtual pedal was preloaded through, closed once loaded.
constexpr char kDemoPedalFdVar[] = "TRELLAN_DEMO_PEDAL_FD";

bool WriteDemoFiles(EDemoVolume volume, const std::vector<std::uint8_t>& firmwareFile, QString& error)
{
    if (volume == EDemoVolume::Kept && QFileInfo(DemoVolumeRoot()).isDir() && QFileInfo(DemoFirmwarePath()).isFile())
        return true;
    if (!QDir().mkpath(DemoVolumeRoot())) {
        error = QStringLiteral("cannot make the demo folder %1").arg(DemoVolumeRoot());
        return false;
    }
    // The virtual pedal is of the handshake kind unless PEDAL_SIM_IDS says
    // otherwise; its loops carry the 32-bit header either way.
    return WriteDemoVolume(DemoVolumeRoot(), ELoopHeader::Pcm32, error) &&
           WriteDemoFirmware(DemoFirmwarePath(), firmwareFile, error);
}

// Starts this program again with the virtual pedal preloaded. The loader
// splits LD_PRELOAD at spaces and colons, which the program folder's path
// may hold ("~/My Music/trellan"), so the library is preloaded through a
// descriptor left open across the start: /proc/self/fd/N holds neither.
bool RestartWithVirtualPedal(char** argv, const QString& keysFile, QString& error)
{
    const int fd = ::open(QFile::encodeName(VirtualPedalLibrary()).constData(), O_RDONLY);
    if (fd < 0) {
        error = QStringLiteral("the virtual pedal %1 is missing").arg(VirtualPedalLibrary());
        return false;
    }
    const QByteArray library = "/proc/self/fd/" + QByteArray::number(fd);
    const QByteArray previous = qgetenv("LD_PRELOAD");
    setenv(kDemoStartedVar, previous.constData(), 1);
    setenv(kDemoPedalFdVar, QByteArray::number(fd).constData(), 1);
    setenv("LD_PRELOAD", (previous.isEmpty() ? library : library + ':' + previous).constData(), 1);
    // The virtual pedal checks the handshake against the keys the link reads.
    if (qEnvironmentVariableIsEmpty("PEDAL_SIM_KEYS"))
        setenv("PEDAL_SIM_KEYS", QFile::encodeName(keysFile).constData(), 1);
    execv("/proc/self/exe", argv);
    ::close(fd);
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

bool EnterDemo(char** argv, EDemoVolume volume, const QString& keysFile,
               const std::vector<std::uint8_t>& firmwareFile, QString& root, QString& error)
{
    if (!qEnvironmentVariableIsSet(kDemoStartedVar)) {
        if (!WriteDemoFiles(volume, firmwareFile, error))
            return false;
        if (volume == EDemoVolume::Fresh) {
            std::printf("Trellan demo: a virtual pedal, the demo volume %s and the firmware file %s\n",
                        qPrintable(DemoVolumeRoot()), qPrintable(DemoFirmwarePath()));
            std::fflush(stdout);
        }
        return RestartWithVirtualPedal(argv, keysFile, error);
    }
    // Started again: the virtual pedal must have been loaded, or the real
    // hidapi would answer.
    const bool loaded = dlopen(QFile::encodeName(VirtualPedalLibrary()).constData(), RTLD_NOW | RTLD_NOLOAD);
    // The descriptor has served; the transcoder and other children get none.
    if (const int fd = qEnvironmentVariableIntValue(kDemoPedalFdVar); fd > 2)
        ::close(fd);
    unsetenv(kDemoPedalFdVar);
    if (!loaded) {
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
    root = DemoVolumeRoot();
    return true;
}
