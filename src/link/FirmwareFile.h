// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The firmware file: tag "SPL-" at offset 16, '2' at 20, the image from 48.
// Its reader and its writer; the writer is pure bytes.
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::size_t kFirmwareHeaderSize = 48;
// Larger images cannot be a pedal's firmware (its flash holds far less);
// refusing them keeps sizes and chunk addresses in range.
inline constexpr std::size_t kMaxFirmwareImageSize = 16 * 1024 * 1024;

enum class EFirmwareFile {
    Loaded,
    CannotOpen,   // missing, unreadable, or not a regular file
    Empty,
    NotMatch,     // header check failed
    NoPayload,    // header right, no image after it
    TooLarge,
};

struct CFirmwareFile {
    EFirmwareFile result = EFirmwareFile::CannotOpen;
    std::vector<std::uint8_t> image;   // the payload when Loaded
    QString reason;                    // CannotOpen: the system's reason
};

// Reads and checks the file; the image only when the check passed. Only a
// regular file is read: a FIFO or device node is refused before any read,
// so the caller never blocks on one.
CFirmwareFile ReadFirmwareFile(const QString& path);
// True when bytes hold the tag and the '2' (a file shorter than 21 bytes fails).
bool FirmwareHeaderMatches(std::span<const std::uint8_t> bytes);

// The bytes of a firmware file that carries `image`: a header the check
// accepts (zeros but for the tag), then the image.
std::vector<std::uint8_t> FirmwareFileBytes(std::span<const std::uint8_t> image);

// What a refused file is told, the same in the window and in trellanctl;
// empty for Loaded.
QString FirmwareFileMessage(const CFirmwareFile& file, const QString& path);
