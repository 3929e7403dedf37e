// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/CLooperWavDevice.h"

#include "audio/LooperWavHeader.h"

#include <algorithm>

// Presents a Looper.wav whose header states 24-bit samples as a random-access device. It yields a
// newly built 32-bit header, followed by the file's sample bytes read straight from disk.
// OpenIfMislabelled checks the header, clamps the stated data length to what the file holds and
// opens the device. readData then maps each position either into the built header or, past it, to
// the file offset just after the original header.
std::unique_ptr<CLooperWavDevice> CLooperWavDevice::OpenIfMislabelled(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    // Any other header is left to the player as it is.
    CLooperWavHeader header;
    if (ReadLooperWavHeader(file->read(kLooperWavHeaderSize), header).Failed() || header.variant != ELoopHeader::Stated24)
        return nullptr;
    const std::uint32_t stated = header.dataLength;
    // A file cut short states more than it holds: serve what is there.
    const qint64 held = std::max<qint64>(file->size() - kLooperWavHeaderSize, 0);
    // Example: a header stating 1000 data bytes over a file that holds 600 after the header gives
    // length 600. A file shorter than the header gives 0.
    const auto length = static_cast<std::uint32_t>(std::min<qint64>(stated, held));
    std::unique_ptr<CLooperWavDevice> device(new CLooperWavDevice(std::move(file), length));
    device->open(QIODevice::ReadOnly);
    return device;
}

CLooperWavDevice::CLooperWavDevice(std::unique_ptr<QFile> file, std::uint32_t dataLength)
    : m_pFile(std::move(file)), m_header(LooperWavHeader(dataLength, ELoopHeader::Pcm32)), m_nDataLength(dataLength)
{
}

qint64 CLooperWavDevice::size() const
{
    return m_header.size() + m_nDataLength;
}

qint64 CLooperWavDevice::readData(char* data, qint64 maxSize)
{
    const qint64 start = pos();
    qint64 done = 0;
    if (start < m_header.size()) {
        done = std::min<qint64>(maxSize, m_header.size() - start);
        std::copy_n(m_header.constData() + start, done, data);
    }
    // Example: reading from two bytes before the header's end with maxSize 10 copies two header
    // bytes, leaves dataPos at 0 and allows up to 8 data bytes.
    const qint64 dataPos = start + done - m_header.size();
    const qint64 wanted = std::min(maxSize - done, m_nDataLength - dataPos);
    // -1 signals the end only when nothing was copied and the position is at or past size; a read
    // that copied header bytes returns their count.
    if (wanted <= 0)
        return done == 0 && start >= size() ? -1 : done;
    if (!m_pFile->seek(kLooperWavHeaderSize + dataPos))
        return done > 0 ? done : -1;
    const qint64 got = m_pFile->read(data + done, wanted);
    if (got < 0)
        return done > 0 ? done : -1;
    return done + got;
}

qint64 CLooperWavDevice::writeData(const char*, qint64)
{
    return -1;
}
