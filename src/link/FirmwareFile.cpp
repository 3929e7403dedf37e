#include "link/FirmwareFile.h"

#include <QFile>

#include <algorithm>
#include <string_view>

bool FirmwareHeaderMatches(const std::vector<std::uint8_t>& bytes)
{
    constexpr std::string_view kTag = "SPL-2";
    constexpr std::size_t kTagOffset = 16;
    return bytes.size() >= kTagOffset + kTag.size()
           && std::equal(kTag.begin(), kTag.end(), bytes.begin() + kTagOffset);
}

CFirmwareFile ReadFirmwareFile(const QString& path)
{
    CFirmwareFile file;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        file.result = EFirmwareFile::CannotOpen;
        return file;
    }
    const qint64 size = in.size();
    if (size <= 0) {
        file.result = EFirmwareFile::Empty;
        return file;
    }
    if (static_cast<quint64>(size) > kMaxFirmwareImageSize + kFirmwareHeaderSize) {
        file.result = EFirmwareFile::TooLarge;
        return file;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (in.read(reinterpret_cast<char*>(bytes.data()), size) != size) {
        file.result = EFirmwareFile::CannotOpen;
        return file;
    }
    if (!FirmwareHeaderMatches(bytes)) {
        file.result = EFirmwareFile::NotMatch;
        return file;
    }
    if (bytes.size() <= kFirmwareHeaderSize) {
        file.result = EFirmwareFile::NoPayload;
        return file;
    }
    file.image.assign(bytes.begin() + kFirmwareHeaderSize, bytes.end());
    file.result = EFirmwareFile::Loaded;
    return file;
}

QString FirmwareFileMessage(EFirmwareFile result)
{
    switch (result) {
    case EFirmwareFile::NotMatch: return QStringLiteral("Firmware not match your device.");
    case EFirmwareFile::NoPayload: return QStringLiteral("The firmware file holds no firmware image.");
    case EFirmwareFile::TooLarge: return QStringLiteral("The firmware file is too large for the pedal.");
    case EFirmwareFile::Loaded:
    case EFirmwareFile::CannotOpen:
    case EFirmwareFile::Empty: break;
    }
    return {};
}
