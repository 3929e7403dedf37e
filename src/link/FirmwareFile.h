// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The firmware file: tag "SPL-" at offset 16, '2' at 20, the image from 48.
// Its reader and its writer; the writer is pure bytes.
#include "common/Result.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::size_t kFirmwareHeaderSize = 48;
// Larger images cannot be a pedal's firmware (its flash holds far less);
// refusing them keeps sizes and chunk addresses in range.
inline constexpr std::size_t kMaxFirmwareImageSize = 16 * 1024 * 1024;

// The steps a refused file fails at (CResult::Step() of ReadFirmwareFile).
namespace FirmwareFileStep {
inline constexpr char kRead[] = "read";            // missing, unreadable, or not a regular file
inline constexpr char kEmpty[] = "empty";
inline constexpr char kTooLarge[] = "too large";
inline constexpr char kHeader[] = "header";        // the header check failed
inline constexpr char kImage[] = "image";          // header right, no image after it
}  // namespace FirmwareFileStep

// Reads and checks the file; image receives the payload only when the check
// passed. Only a regular file is read: a FIFO or device node is refused
// before any read, so the caller never blocks on one.
CResult ReadFirmwareFile(const QString& path, std::vector<std::uint8_t>& image);
// True when bytes hold the tag and the '2' (a file shorter than 21 bytes fails).
bool FirmwareHeaderMatches(std::span<const std::uint8_t> bytes);

// The bytes of a firmware file that carries `image`: a header the check
// accepts (zeros but for the tag), then the image.
std::vector<std::uint8_t> FirmwareFileBytes(std::span<const std::uint8_t> image);

// What a refused file is told, the same in the window and in trellanctl;
// empty when the read succeeded.
QString FirmwareFileMessage(const CResult& read, const QString& path);
