#pragma once
// The firmware file: tag "SPL-" at offset 16, '2' at 20, the image from 48.
#include <QString>

#include <cstdint>
#include <vector>

inline constexpr std::size_t kFirmwareHeaderSize = 48;
// Larger images cannot be a pedal's firmware (its flash holds far less);
// refusing them keeps sizes and chunk addresses in range.
inline constexpr std::size_t kMaxFirmwareImageSize = 16 * 1024 * 1024;

enum class EFirmwareFile {
    Loaded,
    CannotOpen,   // silent
    Empty,        // silent
    NotMatch,     // header check failed
    NoPayload,    // header right, no image after it
    TooLarge,
};

struct CFirmwareFile {
    EFirmwareFile result = EFirmwareFile::CannotOpen;
    std::vector<std::uint8_t> image;   // the payload when Loaded
};

// Reads and checks the file; the image only when the check passed.
CFirmwareFile ReadFirmwareFile(const QString& path);
// True when bytes hold the tag and the '2' (a file shorter than 21 bytes fails).
bool FirmwareHeaderMatches(const std::vector<std::uint8_t>& bytes);

// The message a refused file gets; empty for the silent results and Loaded.
QString FirmwareFileMessage(EFirmwareFile result);
