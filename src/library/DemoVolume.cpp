// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/DemoVolume.h"

#include "audio/PedalFormat.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/SafeWrite.h"

#include <QBuffer>
#include <QDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr int kSampleRate = static_cast<int>(kPedalSampleRate);
// The peak of all tones together as a fraction of full scale; each tone gets an equal share of it
// (see amplitude below).
constexpr double kLevel = 0.25;  // of full scale, summed over the tones

// Mono 32-bit little-endian samples of the loop's tones, faded in and out
// so the loop starts and ends without a click.
QByteArray LoopSamples(const CDemoLoop& loop)
{
    // The count truncates toward zero, so any fractional sample left by dSeconds × kSampleRate is
    // dropped.
    const int count = static_cast<int>(loop.dSeconds * kSampleRate);
    // A fiftieth of a second of samples (20 ms) for each of the fade-in and fade-out.
    const int fade = kSampleRate / 50;
    QByteArray bytes(count * int(kPedalBytesPerSample), '\0');
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    // The level is split evenly over the tones: a three-tone chord gives 0.25/3 per tone, so the
    // summed sines can at most reach 0.25 of full scale.
    const double amplitude = kLevel / static_cast<double>(loop.aFrequencies.size());
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double value = 0;
        for (double frequency : loop.aFrequencies)
            value += std::sin(2 * std::numbers::pi * frequency * t);
        // Rises linearly from 0 at the first sample to 1 after fade samples, and falls to 0 at the
        // last sample; for example, i = fade/2 gives 0.5.
        double envelope = std::min({1.0, double(i) / fade, double(count - 1 - i) / fade});
        // A pulsed loop restarts its decay every 1/dPulseHz seconds. At 2 Hz the phase runs 0..1
        // over 0.5 s, and exp(-6 × phase) falls from 1 to about 0.0025 before the next pulse.
        if (loop.dPulseHz > 0) {
            const double phase = std::fmod(t * loop.dPulseHz, 1.0);
            envelope *= std::exp(-6.0 * phase);
        }
        // Scaled to the signed 32-bit range; with the peak held at 0.25 of it, the rounded value
        // stays well inside qint32.
        const double sample = value * amplitude * envelope * 2147483647.0;
        // Each sample takes four little-endian bytes at offset 4 × i.
        qToLittleEndian<qint32>(static_cast<qint32>(std::lround(sample)), out + 4 * i);
    }
    return bytes;
}

bool EmptyBankFolder(const QString& root, int bank)
{
    QDir folder(BankFolderPath(root, bank));
    // True only when the folder ends up existing and empty: an existing one is removed with all it
    // holds, then made again.
    return (!folder.exists() || folder.removeRecursively()) && QDir().mkpath(folder.path());
}

}  // namespace

const std::vector<CDemoLoop>& DemoLoops()
{
    // Built once, on the first call. Any bank not listed here stays empty after WriteDemoVolume.
    static const std::vector<CDemoLoop> loops = {
        {0, QStringLiteral("Demo A440 tone"), 3.0, {440.0}, 0},
        {1, QStringLiteral("Demo C major chord"), 4.0, {261.63, 329.63, 392.0}, 0},
        {2, QStringLiteral("Demo pulse 120 bpm"), 4.0, {880.0}, 2.0},
        {4, QStringLiteral("Demo low drone"), 5.0, {55.0, 110.0}, 0},
        {7, QStringLiteral("Demo fifths"), 2.5, {196.0, 293.66}, 4.0},
    };
    return loops;
}

bool WriteDemoVolume(const QString& root, ELoopHeader variant, QString& error)
{
    // Every bank is emptied before any loop is written, so a rerun drops stale files. The first
    // folder that cannot be emptied stops the whole write.
    for (int bank = 0; bank < kBankCount; ++bank) {
        if (!EmptyBankFolder(root, bank)) {
            error = QStringLiteral("cannot empty the demo folder %1").arg(BankFolderPath(root, bank));
            return false;
        }
    }
    for (const CDemoLoop& loop : DemoLoops()) {
        QByteArray samples = LoopSamples(loop);
        // The samples reach WriteLooperWav as a read-only stream of `length` bytes.
        QBuffer buffer(&samples);
        buffer.open(QIODevice::ReadOnly);
        const auto length = static_cast<std::uint32_t>(samples.size());
        CResult written = WriteLooperWav(root, loop.nBank, variant, buffer, length);
        // The header file and the name file follow only a written Looper.wav. The first failure
        // ends the run and leaves the banks already written as they are.
        if (written.Succeeded())
            written = WriteWavInfo(root, length, loop.nBank);
        if (written.Succeeded())
            written = WriteLoopName(root, loop.nBank, loop.strName);
        if (written.Failed()) {
            error = QStringLiteral("cannot write the demo loop in %1: %2").arg(BankFolderPath(root, loop.nBank), written.Cause());
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> DemoFirmwareImage()
{
    std::vector<std::uint8_t> image(kDemoFirmwarePayloadSize);
    // Filler of (i × 7 + 3) & 0xFF: byte 0 is 3, byte 1 is 10, byte 36 is 255, and byte 37 wraps
    // to 6.
    for (int i = 0; i < kDemoFirmwarePayloadSize; ++i)
        image[std::size_t(i)] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
    const std::string tag = std::string("firmware-version ") + kDemoFirmwareVersion + '\0';
    // The tag, with its terminating NUL, overwrites the start of the filler: 17 + 6 + 1 = 24 bytes
    // for version "1.0.13".
    std::copy(tag.begin(), tag.end(), image.begin());
    return image;
}

bool WriteDemoFirmware(const QString& path, std::span<const std::uint8_t> fileBytes, QString& error)
{
    const QByteArray file(reinterpret_cast<const char*>(fileBytes.data()), qsizetype(fileBytes.size()));
    // The callback succeeds only when write took every byte, so a short write fails the whole
    // call.
    const CResult written = WriteFileReplacing(path, [&file](QIODevice& out) {
        return out.write(file) == file.size();
    });
    if (written.Failed())
        error = QStringLiteral("cannot write the demo firmware %1: %2").arg(path, written.Cause());
    return written.Succeeded();
}
