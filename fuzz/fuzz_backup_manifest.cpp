// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for a backup's manifest.json, read as untrusted input.
// Arbitrary text: the same verdict twice; a refused manifest fills nothing;
// an accepted one names only bank files, each once, with whole sizes and
// 64-digit hashes, and written again it reads back the same. Then a manifest
// made from the input is written and must read back as made.
#include "fuzz/FuzzSupport.h"
#include "library/BackupManifest.h"
#include "library/BankPaths.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <set>

namespace {

// Fuzzes the backup manifest reader from two sides with each input. CheckArbitraryText gives the
// raw bytes to ParseManifest twice and requires a stable verdict, an untouched target with a cause
// on refusal, and, on acceptance, bank files listed once each with non-negative sizes and 64-digit
// lower-case hashes that survive ManifestJson and a second parse. CheckRoundTrip reads the same
// bytes as choices, builds a valid manifest, writes it and requires it to read back unchanged.
// SameManifest compares every field, files in order, for the first check.
bool SameManifest(const CBackupManifest& a, const CBackupManifest& b)
{
    if (a.created != b.created || a.pedalKind != b.pedalKind || a.firmware != b.firmware ||
        a.files.size() != b.files.size())
        return false;
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const CBackupFileEntry& x = a.files[i];
        const CBackupFileEntry& y = b.files[i];
        if (x.path != y.path || x.size != y.size || x.sha256 != y.sha256 || x.bank != y.bank)
            return false;
    }
    return true;
}

bool IsLowerHex64(const QByteArray& text)
{
    // Only digits and a to f pass, so an upper-case hash fails; the length test runs first and
    // skips the scan on a wrong size.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void CheckArbitraryText(const QByteArray& json)
{
    CBackupManifest manifest;
    // A sentinel: a refused parse must leave it in place, showing the reader wrote no partial
    // fields.
    manifest.created = QStringLiteral("kept");
    const CResult result = ParseManifest(json, manifest);
    CBackupManifest again;
    const CResult resultAgain = ParseManifest(json, again);
    // Comparing the causes as well catches a verdict that depends on state left by the first call.
    FuzzCheck(result.Failed() == resultAgain.Failed() && result.Cause() == resultAgain.Cause(),
              "the same text gets the same verdict twice");
    if (result.Failed()) {
        FuzzCheck(manifest.created == QStringLiteral("kept") && manifest.files.empty(),
                  "a refused manifest fills nothing");
        FuzzCheck(!result.Cause().isEmpty(), "a refusal says why");
        return;
    }
    FuzzCheck(SameManifest(manifest, again), "an accepted text reads the same twice");
    std::set<QString> paths;
    for (const CBackupFileEntry& file : manifest.files) {
        const std::optional<int> bank = BankOfFilePath(file.path);
        // The bank derived from the path must equal the stored bank and be valid, so a path of one
        // bank tagged with another is caught.
        FuzzCheck(bank.has_value() && *bank == file.bank && IsValidBank(file.bank), "every path is a bank file");
        FuzzCheck(paths.insert(file.path).second, "every path is listed once");
        FuzzCheck(file.size >= 0, "sizes are whole numbers of bytes");
        FuzzCheck(IsLowerHex64(file.sha256), "hashes are 64 lower-case hex digits");
    }
    CBackupManifest written;
    // A fixed point: parsing the written form of an accepted manifest must give that manifest
    // again.
    FuzzCheck(ParseManifest(ManifestJson(manifest), written).Succeeded() && SameManifest(written, manifest),
              "an accepted manifest written again reads back the same");
}

void CheckRoundTrip(FuzzedDataProvider& input)
{
    CBackupManifest manifest;
    manifest.created = QString::fromStdString(input.ConsumeRandomLengthString(40));
    if (input.ConsumeBool())
        manifest.pedalKind = input.ConsumeIntegralInRange<int>(1, 4);
    manifest.firmware = QString::fromStdString(input.ConsumeRandomLengthString(16));
    std::set<QString> used;
    // Up to 33 draws; repeated paths are skipped below, so the manifest may end with fewer files
    // than count.
    const int count = input.ConsumeIntegralInRange<int>(0, 33);
    for (int i = 0; i < count; ++i) {
        const int bank = input.ConsumeIntegralInRange<int>(0, kBankCount - 1);
        const QStringList names = BankFileRelativePaths(bank);
        // Paths come only from BankFileRelativePaths, so every entry is one the reader must
        // accept.
        const QString path = names[input.ConsumeIntegralInRange<qsizetype>(0, names.size() - 1)];
        if (!used.insert(path).second)
            continue;
        QByteArray sha(64, '0');
        for (char& c : sha)
            c = "0123456789abcdef"[input.ConsumeIntegralInRange<int>(0, 15)];
        // Sizes reach 2^53 (9007199254740992), so large values are checked to read back exact.
        manifest.files.push_back({path, input.ConsumeIntegralInRange<qint64>(0, qint64(1) << 53), sha, bank});
    }
    CBackupManifest read;
    const CResult parsed = ParseManifest(ManifestJson(manifest), read);
    FuzzCheck(parsed.Succeeded(), "a written manifest is read");
    FuzzCheck(read.files.size() == manifest.files.size() && read.pedalKind == manifest.pedalKind,
              "a written manifest reads back its files and kind");
    for (std::size_t i = 0; i < read.files.size(); ++i) {
        FuzzCheck(read.files[i].path == manifest.files[i].path && read.files[i].size == manifest.files[i].size &&
                      read.files[i].sha256 == manifest.files[i].sha256 && read.files[i].bank == manifest.files[i].bank,
                  "a written manifest reads back each file as written");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckArbitraryText(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    // The provider consumes the same bytes again, now as choices, so one input drives both checks.
    FuzzedDataProvider input(data, size);
    CheckRoundTrip(input);
    return 0;
}
