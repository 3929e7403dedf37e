// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The demo: the virtual pedal that ships with the program answers in place of
// hidapi, and a demo volume of generated loops under the user's cache folder
// stands for the pedal's volume. Nothing of it is active unless `trellan
// --demo` or `trellanctl --demo` asks for it.
#include <QString>

#include <cstdint>
#include <vector>

// The demo's folder: <cache>/trellan/demo/, holding volume/ and the firmware.
QString DemoFolder();
QString DemoVolumeRoot();     // <demo folder>volume/
QString DemoFirmwarePath();   // <demo folder>demo-firmware.bin
// The virtual pedal library in the program folder: demo/libpedal_sim.so.
QString VirtualPedalLibrary();

enum class EDemoVolume {
    Fresh,   // written afresh at each start (the window)
    Kept,    // written only when missing, so changes stay (trellanctl)
};

// Makes the demo ready. The first call (from the user's start) writes the
// demo volume and firmware as `volume` says, then starts the program again
// with the virtual pedal preloaded, checking the handshake against
// `keysFile`, and does not return. firmwareFile: the demo firmware file's
// bytes (FirmwareFileBytes(DemoFirmwareImage())). In the program so started it checks that
// the virtual pedal is loaded and gives the demo volume's root. False, with
// `error`, when the demo cannot run.
bool EnterDemo(char** argv, EDemoVolume volume, const QString& keysFile,
               const std::vector<std::uint8_t>& firmwareFile, QString& root, QString& error);
