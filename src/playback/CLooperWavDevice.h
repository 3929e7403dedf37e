// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <memory>

// A kind-1 pedal's Looper.wav states 24-bit samples over 32-bit sample data.
// This read-only device serves such a file as what it holds: the canonical
// 32-bit header, then the file's sample data unchanged.
class CLooperWavDevice : public QIODevice {
    Q_OBJECT
public:
    // The device for `path` when the file starts with the 24-bit variant of
    // the Looper.wav header; null for any other file (play it as it is).
    static std::unique_ptr<CLooperWavDevice> OpenIfMislabelled(const QString& path);

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    CLooperWavDevice(std::unique_ptr<QFile> file, std::uint32_t dataLength);

    std::unique_ptr<QFile> m_pFile;
    QByteArray m_header;   // the 32-bit header for the data the file holds
    qint64 m_nDataLength;
};
