// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BackupManifest.h"

#include "library/BankPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <set>

namespace {

// A SHA-256 digest is 32 bytes, two hex digits each.
constexpr int kSha256HexDigits = 64;
// JSON numbers are read as doubles; up to this value every whole number is exact, so a size beyond
// it cannot be trusted.
constexpr double kLargestExactSize = 9007199254740992.0;   // 2^53

// Only lower-case digits pass, so an upper-case digest is rejected; empty text passes here, and
// the length check catches it.
bool IsLowerHex(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

CResult BadEntry(int index, const QString& why)
{
    // Names the entry by its index, e.g. "manifest files[2]".
    return CResult::Fail(QStringLiteral("manifest files[%1]").arg(index), why);
}

// Checks run in the order path, bank, size, sha256; on failure entry may be partly filled, and
// ParseManifest then discards it.
CResult ParseEntry(const QJsonValue& value, int index, CBackupFileEntry& entry)
{
    if (!value.isObject())
        return BadEntry(index, QStringLiteral("not an object"));
    const QJsonObject object = value.toObject();
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue size = object.value(QStringLiteral("size"));
    const QJsonValue sha = object.value(QStringLiteral("sha256"));
    if (!path.isString())
        return BadEntry(index, QStringLiteral("no path"));
    entry.path = path.toString();
    const std::optional<int> bank = BankOfFilePath(entry.path);
    if (!bank)
        return BadEntry(index, QStringLiteral("%1 is not a bank file").arg(entry.path));
    entry.bank = *bank;
    // A missing or non-number size gives -1. The last test rejects fractions: 12.5 casts to 12,
    // which differs.
    const double bytes = size.toDouble(-1);
    if (!size.isDouble() || bytes < 0 || bytes > kLargestExactSize || bytes != static_cast<double>(static_cast<qint64>(bytes)))
        return BadEntry(index, QStringLiteral("%1: the size is not a whole number of bytes").arg(entry.path));
    entry.size = static_cast<qint64>(bytes);
    // A non-string sha256 gives empty text and so fails the length test.
    entry.sha256 = sha.toString().toLatin1();
    if (!sha.isString() || entry.sha256.size() != kSha256HexDigits || !IsLowerHex(entry.sha256))
        return BadEntry(index, QStringLiteral("%1: the sha256 is not 64 hexadecimal digits").arg(entry.path));
    return CResult::Ok();
}

}  // namespace

std::vector<int> CBackupManifest::Banks() const
{
    // A set removes duplicates and keeps the banks ascending.
    std::set<int> banks;
    for (const CBackupFileEntry& file : files)
        banks.insert(file.bank);
    return {banks.begin(), banks.end()};
}

// The pointers point into files and hold only while that vector is not changed.
std::vector<const CBackupFileEntry*> CBackupManifest::FilesOfBank(int bank) const
{
    std::vector<const CBackupFileEntry*> result;
    for (const CBackupFileEntry& file : files) {
        if (file.bank == bank)
            result.push_back(&file);
    }
    return result;
}

QStringList BankFileRelativePaths(int bank)
{
    // The volume's path formats applied to an empty root.
    return {LoopWavPath({}, bank), WavInfoPath({}, bank), LoopNamePath({}, bank)};
}

std::optional<int> BankOfFilePath(const QString& path)
{
    const qsizetype slash = path.indexOf(u'/');
    // The slash at index 5 or 6 allows one or two digits: "BANK3/" puts it at 5, "BANK12/" at 6.
    if (!path.startsWith(QStringLiteral("BANK")) || slash < 5 || slash > 6)
        return std::nullopt;
    bool ok = false;
    const QStringView digits = QStringView(path).mid(4, slash - 4);
    const int bank = digits.toInt(&ok);
    // Only the plain decimal form: "BANK03" or "BANK+3" are other folders.
    if (!ok || !IsValidBank(bank) || digits != QString::number(bank))
        return std::nullopt;
    // The whole path must equal one of the bank's three paths exactly, which rejects
    // "BANK3//Looper.wav", "BANK3/../x" and any other file name.
    if (!BankFileRelativePaths(bank).contains(path))
        return std::nullopt;
    return bank;
}

QByteArray ManifestJson(const CBackupManifest& manifest)
{
    QJsonObject pedal;
    // An unknown pedal still writes "pedal" as an empty object.
    if (manifest.pedalKind)
        pedal.insert(QStringLiteral("kind"), *manifest.pedalKind);
    if (!manifest.firmware.isEmpty())
        pedal.insert(QStringLiteral("firmware"), manifest.firmware);
    QJsonArray files;
    for (const CBackupFileEntry& file : manifest.files) {
        files.append(QJsonObject{{QStringLiteral("path"), file.path},
                                 {QStringLiteral("size"), static_cast<double>(file.size)},
                                 {QStringLiteral("sha256"), QString::fromLatin1(file.sha256)}});
    }
    const QJsonObject root{{QStringLiteral("format"), kBackupManifestFormat},
                           {QStringLiteral("created"), manifest.created},
                           {QStringLiteral("pedal"), pedal},
                           {QStringLiteral("files"), files}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Fills a separate manifest and assigns it only on success, so the caller's manifest is untouched
// on any failure.
CResult ParseManifest(const QByteArray& json, CBackupManifest& manifest)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (document.isNull())
        return CResult::Fail(QStringLiteral("manifest"), QStringLiteral("not JSON: ") + error.errorString());
    if (!document.isObject())
        return CResult::Fail(QStringLiteral("manifest"), QStringLiteral("not a JSON object"));
    const QJsonObject root = document.object();
    // toInt(-1) makes a missing or non-number format fail too.
    if (root.value(QStringLiteral("format")).toInt(-1) != kBackupManifestFormat)
        return CResult::Fail(QStringLiteral("manifest"), QStringLiteral("format is not 1"));
    const QJsonValue files = root.value(QStringLiteral("files"));
    if (!files.isArray())
        return CResult::Fail(QStringLiteral("manifest"), QStringLiteral("no list of files"));

    CBackupManifest parsed;
    parsed.created = root.value(QStringLiteral("created")).toString();
    // A missing "pedal" gives an empty object: no kind, and empty firmware.
    const QJsonObject pedal = root.value(QStringLiteral("pedal")).toObject();
    if (pedal.value(QStringLiteral("kind")).isDouble())
        parsed.pedalKind = pedal.value(QStringLiteral("kind")).toInt();
    parsed.firmware = pedal.value(QStringLiteral("firmware")).toString();

    // Paths are compared exactly, so only identical paths count as listed twice.
    std::set<QString> seen;
    const QJsonArray list = files.toArray();
    for (int i = 0; i < list.size(); ++i) {
        CBackupFileEntry entry;
        if (const CResult entryResult = ParseEntry(list[i], i, entry); entryResult.Failed())
            return entryResult;
        if (!seen.insert(entry.path).second)
            return BadEntry(i, QStringLiteral("%1 is listed twice").arg(entry.path));
        parsed.files.push_back(std::move(entry));
    }
    manifest = std::move(parsed);
    return CResult::Ok();
}
