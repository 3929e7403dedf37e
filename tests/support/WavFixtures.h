// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test fixtures for WAV files and pedal volumes, made at test time.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include "support/QtPrinters.h"
#include <cstdint>

// The parts of a RIFF/WAVE file, laid out in order by BuildWav.
struct WavLayout {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 32;
    std::uint16_t fmtBodySize = 16;   // fields cut when below 16, zero-extended above
    QByteArray chunksBeforeData;      // raw bytes between the fmt and data chunks
    std::uint32_t dataLength = 0;     // length stated in the data chunk header
    QByteArray data;                  // bytes that actually follow it
};

QByteArray BuildWav(const WavLayout& layout);
// A chunk: identifier, stated length (the body's own by default), body.
QByteArray Chunk(const char (&id)[5], const QByteArray& body, std::int64_t statedLength = -1);

bool WriteBytes(const QString& path, const QByteArray& bytes);
QByteArray ReadBytes(const QString& path);
// A pedal loop (mono 44100 Hz 32-bit) stating dataLength bytes, made sparse:
// only the 44-byte header is written, the file is extended to its full size.
bool WriteSparseLoop(const QString& path, std::uint32_t dataLength);
// Runs sox or ffmpeg; true on exit code 0. The output is appended to `log`.
bool RunTool(const QString& program, const QStringList& args, QString* log = nullptr);
// A pedal loop of `seconds` of a 440 Hz tone (mono 44100 Hz 32-bit) made by
// sox at `path`, creating its folder.
bool MakeSoxLoop(const QString& path, double seconds);
// A pedal loop made by sox from nothing through `effects` ("synth", "1",
// "sine", "441", ...), synthesised at 44100 Hz, creating its folder.
bool MakeSoxLoop(const QString& path, const QStringList& effects);
// The same tone written directly (no outside program), for test programs
// that run threads before they make their loops.
bool WriteToneLoop(const QString& path, double seconds);
