// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_seeds DIR: writes the small seed inputs of the fuzz targets that take
// firmware files, keys files, mount tables, command frames, raw-HID
// packets and waveform cache entries, one folder per target under DIR. Firmware files, frames and
// packets are made by the program's own writer and builders; one function
// builds the seeds of each target.
#include "link/FirmwareFile.h"
#include "link/PedalFrame.h"
#include "link/RawHidPacket.h"
#include "library/WaveformEntry.h"

#include <cmath>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using CBytes = std::vector<std::uint8_t>;

// Each seed target gets its own folder under the root. The folder is made when the object is
// built, so a folder that cannot be made throws before any of that target's seeds are written.
class CSeedFolder {
public:
    CSeedFolder(const std::filesystem::path& root, const char* name) : m_dir(root / name)
    {
        std::filesystem::create_directories(m_dir);
    }
    // Truncates any file already there, so running the tool again replaces the seeds instead of
    // appending to them. A stream that failed to open also fails the check below, so both a failed
    // open and a failed write throw.
    void Write(const char* name, const CBytes& bytes) const
    {
        std::ofstream out(m_dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + (m_dir / name).string());
    }
    // Writes the characters of the text and nothing else: no terminating zero is added.
    void Write(const char* name, std::string_view text) const { Write(name, CBytes(text.begin(), text.end())); }

private:
    std::filesystem::path m_dir;
};

// Takes the first part by value and appends `more` to that copy, so callers can pass a temporary
// and any container of bytes.
template <typename Container>
CBytes Join(CBytes bytes, const Container& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

void FirmwareSeeds(const CSeedFolder& seeds)
{
    // A 40-byte image whose bytes wrap modulo 256, e.g. byte 39 is 273 & 0xFF = 17.
    CBytes image(40);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    const CBytes valid = FirmwareFileBytes(image);
    seeds.Write("valid.bin", valid);
    seeds.Write("header_only.bin", FirmwareFileBytes({}));
    // The valid file with only byte 20 replaced by the character '1'.
    CBytes otherKind = valid;
    otherKind[20] = '1';
    seeds.Write("other_kind.bin", otherKind);
    // The valid file cut to its first 20 bytes, ending just before the byte that other_kind
    // changes.
    seeds.Write("cut_in_tag.bin", CBytes(valid.begin(), valid.begin() + 20));
}

// Builds one keys file around the caller's handshake_k1 text. It mixes spaces and tabs around '=',
// a trailing comment, a CRLF line end, both 0x and 0X prefixes, and a last line with no newline.
// The caller's text goes straight before handshake_k2, so it must end in a newline or it runs into
// that line.
std::string KeysText(std::string_view k1Line)
{
    return "# keys\n"
           "update_access_token = aaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
           "closing_token_1 = bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
           "closing_token_2\t=\tCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC  # comment\r\n"
           "handshake_k0 = 0x01234567\n"
           + std::string(k1Line) +
           "handshake_k2 = 0XdeadBEEF\n"
           "unlock_value = 0xE315";
}

void KeysSeeds(const CSeedFolder& seeds)
{
    // The first bytes of an input also choose the keys the target writes and reads back.
    seeds.Write("valid.conf", KeysText("handshake_k1 = 0x9\n"));
    // Nine hex digits, one more than the other handshake values carry.
    seeds.Write("bad_hex.conf", KeysText("handshake_k1 = 0x123456789\n"));
    seeds.Write("twice.conf", KeysText("handshake_k1 = 0x1\nhandshake_k1 = 0x2\n"));
    seeds.Write("no_equals.conf", KeysText("handshake_k1 0x1\n"));
    // An empty k1 text leaves the file without any handshake_k1 line.
    seeds.Write("missing.conf", KeysText(""));
}

void MountSeeds(const CSeedFolder& seeds)
{
    // Lines in the kernel's mountinfo layout, including the optional fields before " - ". The
    // mount points carry octal escapes (\040, \134) that a reader must turn back into characters.
    seeds.Write("table.txt",
                "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
                "36 35 8:17 / /media/user/LOOPER\\040MINI rw,noatime shared:7 master:1 - vfat /dev/sdb1 rw\n"
                "37 35 8:2 /home /srv/back\\134slash rw - ext4 /dev/sda2 rw\n");
    // The third line has spaces around it and an escape cut short. The last one has an escape with
    // more value than a byte holds and a lone trailing backslash, with no final newline.
    seeds.Write("odd_lines.txt",
                "36 35 98:0 / /mnt rw\n"                // no separator
                "36 35 98 / /mnt rw - ext3 /dev/root rw\n"  // no minor number
                "  40 35 7:0 / /mnt/a\\0 rw - vfat /dev/loop0 rw  \n"
                "\\777\\");
}

// A reply as the pedal sends it: code, length byte, fields from byte 2, checksum.
CPedalReply Reply(std::uint8_t code, std::uint8_t lengthByte, const CBytes& fields)
{
    CPedalReply reply{};
    reply[0] = code;
    // The length byte is stored as given and is not worked out from `fields`, so a seed can state
    // any length.
    reply[1] = lengthByte;
    std::copy(fields.begin(), fields.end(), reply.begin() + kPayloadOffset);
    // The checksum is set only after the fields are copied, so it covers them.
    SetChecksum(reply);
    return reply;
}

void FrameSeeds(const CSeedFolder& seeds)
{
    // A reply (64 bytes) followed by the fields the builders take.
    const CPedalReply challenge = Reply(0x05, 0x0C, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const CPedalReply version = Reply(0x08, 0x09, {0, 1, 2, 3});
    CPedalReply wrongSum = version;
    // Done after Reply() has set the checksum, so this reply's checksum is off by exactly one.
    ++wrongSum[kChecksumOffset];
    const CBytes fields{4, 0x20, 'a', 'b', 'c', 0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFF};
    seeds.Write("challenge_reply.bin", Join(CBytes(challenge.begin(), challenge.end()), fields));
    seeds.Write("version_reply.bin", Join(CBytes(version.begin(), version.end()), fields));
    seeds.Write("wrong_checksum.bin", Join(CBytes(wrongSum.begin(), wrongSum.end()), fields));
    // The largest 32-bit value as the first argument, with a chunk of all zeros.
    const CPedalFrame chunk = BuildWriteChunkFrame(0xFFFFFFFF, std::array<std::uint8_t, kChunkSize>{});
    seeds.Write("chunk_frame.bin", CBytes(chunk.begin(), chunk.end()));
    // Three bytes, far shorter than one reply, for the target's short-input path.
    seeds.Write("short.bin", CBytes{0x0B, 0x18, 0x00});
}

void RawHidSeeds(const CSeedFolder& seeds)
{
    // Unlock values, packet number (low byte first), then the reply.
    const CBytes head{0xE3, 0x15, 0x02, 0x01};
    seeds.Write("unlock_one.bin", Join(head, BuildRawCommand(kRawModeCode, 0xE3, 0x15)));
    seeds.Write("unlock_two.bin", Join(head, BuildRawCommand(kRawModeCode, 0x00, 0x02)));
    seeds.Write("data_ack.bin", Join(head, BuildRawCommand(kRawDataAckCode, 0x02, 0x01)));
    seeds.Write("check_accepted.bin", Join(head, BuildRawCommand(kRawCheckCode, 0x00, 0x01)));
    seeds.Write("check_rejected.bin", Join(head, BuildCheckPacket(0x1234)));
    seeds.Write("data_packet.bin", Join(head, BuildDataPacket(0x0102, CBytes(32, 0xA5))));
    // Zero unlock values and packet number, then only five bytes where a reply should be.
    seeds.Write("short.bin", CBytes{0, 0, 0, 0, '\r', '\n', 'p', 3, kRawCheckCode});
}

// Copies the bytes of a QByteArray into the byte vector that CSeedFolder::Write takes.
CBytes Bytes(const QByteArray& bytes)
{
    return CBytes(bytes.begin(), bytes.end());
}

void WaveformSeeds(const CSeedFolder& seeds)
{
    // 300 samples of a tone: one level of a column a sample.
    std::vector<std::int32_t> tone(300);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int32_t(1e9 * std::sin(double(i) / 7));
    CWaveSummaryBuilder builder(std::int64_t(tone.size()));
    builder.Add(tone.data(), tone.size());
    CLoopLook look;
    look.summary = builder.Finish();
    const CLoopFileIdentity identity{QStringLiteral("/media/PEDAL/BANK3/Looper.wav"), 1244, 1700000000000000000,
                                     QByteArray(32, '\x5a')};
    // Taken before look.analysis is set, so this entry holds only the summary.
    const QByteArray summaryOnly = WaveformEntryBytes(identity, look);
    look.analysis.emplace();
    look.analysis->nSamples = 300;
    look.analysis->samplePeakDb = -6.6;
    look.analysis->truePeakDb = -6.5;
    look.analysis->seam = {-20.0, 30.0, ESeamVerdict::Click};
    look.analysis->loudness = -12.5;
    const QByteArray analysed = WaveformEntryBytes(identity, look);
    seeds.Write("summary.wave", Bytes(summaryOnly));
    seeds.Write("analysed.wave", Bytes(analysed));
    // The first half of the analysed entry, e.g. 100 of 200 bytes, cut in the middle of its data.
    seeds.Write("cut.wave", Bytes(analysed.left(analysed.size() / 2)));
    // A default CLoopLook: the same identity with an empty summary and no analysis.
    seeds.Write("empty_loop.wave", Bytes(WaveformEntryBytes(identity, CLoopLook{})));
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 2 for a wrong call and 1 for any failure caught below.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    // Targets are written in this order. An exception stops the run, so later folders are not
    // written.
    try {
        const std::filesystem::path root(argv[1]);
        FirmwareSeeds(CSeedFolder(root, "firmware-seeds"));
        KeysSeeds(CSeedFolder(root, "keys-seeds"));
        MountSeeds(CSeedFolder(root, "mount-seeds"));
        FrameSeeds(CSeedFolder(root, "frame-seeds"));
        RawHidSeeds(CSeedFolder(root, "raw-hid-seeds"));
        WaveformSeeds(CSeedFolder(root, "waveform-seeds"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
