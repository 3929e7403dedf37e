// SPDX-License-Identifier: GPL-3.0-or-later
#include "faults/FatVolumeTest.h"

#include "library/BankPaths.h"
#include "support/ImportFixtures.h"

#include <QDir>
#include <algorithm>

namespace {

// Implements the fault-test fixture. A suite-wide setup builds a program folder and two test
// loops, and imports both once into folders on the machine's disk as reference files. Each case
// then makes, seeds, checks and discards its own FAT32 image. Bank checks compare a bank's three
// files byte for byte with the old or the new reference, and compare trellanctl's list output with
// the row each state should print. A setup failure is stored and reported by every test's SetUp.
const QString kOldName = QStringLiteral("Old Loop");
const QString kNewName = QStringLiteral("New Loop");
// NewVolume seeds these banks and SeededFiles lists them, so the two stay in step.
constexpr int kSeededBanks[] = {0, kBank, 10};

// Imports `wav` as `name` into bank 5 of a folder on the machine's own disk:
// the reference files a bank on the volume is compared with.
bool MakeReference(const CProgramFolder& program, const QString& root, const QString& wav, const QString& name,
                   CBankFiles& files, QString& error)
{
    QDir().mkpath(root);
    // Imports into bank kBank of a folder on the local disk, not on the FAT image, so the
    // reference bytes come from a normal run.
    const CRun run = RunTrellanctl(program, {"--root", root, "import", QString::number(kBank), wav, "--name", name,
                                             "--kind", "3"});
    files = ReadBankFiles(root, kBank);
    // Success needs a zero exit and all three files present. An empty file counts as present,
    // since ReadFileOrNull returns a non-null empty array for it.
    if (run.Exited(0) && !files.loop.isNull() && !files.info.isNull() && !files.name.isNull())
        return true;
    error = QStringLiteral("the reference import of %1 failed: %2").arg(wav, QString::fromStdString(run.Text()));
    return false;
}

}  // namespace

const char* BankText(EBank state)
{
    switch (state) {
    case EBank::Empty: return "empty";
    case EBank::Old: return "wholly the old loop";
    case EBank::New: return "wholly the new loop";
    case EBank::Mixed: return "a mix of files";
    }
    return "?";
}

void PrintTo(EBank state, std::ostream* os)
{
    *os << BankText(state);
}

void FatVolumeTest::SetUpTestSuite()
{
    // A non-empty reason means no FAT image can be made here, and every test then fails in SetUp
    // with that text.
    s_strSetupError = FatImageUnavailableReason();
    if (!s_strSetupError.isEmpty())
        return;
    s_media = std::make_unique<QTemporaryDir>();
    s_program = std::make_unique<CProgramFolder>(s_media->filePath(QStringLiteral("program")));
    const QString oldWav = Media(QStringLiteral("Old Loop.wav"));
    // Any failed step stops the setup with one message; FAULT_WINDOW_IMPORT is added as an extra
    // program beside trellanctl.
    if (!s_media->isValid() || !s_program->Make() || !s_program->AddProgram(QStringLiteral(FAULT_WINDOW_IMPORT)) || !MakeStereoWav(oldWav, 1.0) || !MakeStereoWav(NewWav(), 2.0)) {
        s_strSetupError = QStringLiteral("cannot make the program folder or the test audio");
        return;
    }
    // The new reference is made only when the old one succeeded, so s_strSetupError keeps the
    // first failure.
    if (MakeReference(*s_program, s_media->filePath(QStringLiteral("reference-old/")), oldWav, kOldName, s_old,
                      s_strSetupError))
        MakeReference(*s_program, s_media->filePath(QStringLiteral("reference-new/")), NewWav(), kNewName, s_new,
                      s_strSetupError);
}

void FatVolumeTest::TearDownTestSuite()
{
    // The program folder lies inside the media folder, so it is released first.
    s_program.reset();
    s_media.reset();
}

void FatVolumeTest::SetUp()
{
    // GTEST_FAIL is a fatal failure, so the test body does not run.
    if (!s_strSetupError.isEmpty())
        GTEST_FAIL() << s_strSetupError.toStdString();
}

void FatVolumeTest::TearDown()
{
    // A case that ends with the image still mounted is unmounted and checked here, so fsck also
    // runs after failing cases.
    if (m_image && m_image->IsMounted())
        UnmountAndCheck();
    // The image lies in the case folder, so it is released before the folder is deleted.
    m_image.reset();
    m_case.reset();
}

bool FatVolumeTest::NewVolume()
{
    // The old image must go before m_case is replaced, because the assignment deletes the old
    // folder.
    m_image.reset();
    m_case = std::make_unique<QTemporaryDir>();
    m_image = std::make_unique<CFatImage>(m_case->path());
    // m_image is made in every case, so Error() can be read even when the case folder is invalid.
    if (!m_case->isValid() || !m_image->Create() || !m_image->Mount()) {
        ADD_FAILURE() << "no FAT32 volume: " << m_image->Error().toStdString();
        return false;
    }
    for (const int bank : kSeededBanks) {
        if (!WriteBankFiles(Root(), bank, s_old)) {
            ADD_FAILURE() << "cannot write bank " << bank << " on the FAT32 volume";
            return false;
        }
    }
    return true;
}

bool FatVolumeTest::UnmountAndCheck()
{
    if (!m_image->Unmount()) {
        ADD_FAILURE() << m_image->Error().toStdString();
        return false;
    }
    // The image is checked only after a successful unmount.
    return ExpectImageClean();
}

bool FatVolumeTest::ExpectImageClean()
{
    const CFsckReport report = m_image->Check();
    EXPECT_TRUE(report.Clean()) << "fsck.fat -n found errors:\n" << report.output.toStdString();
    return report.Clean();
}

bool FatVolumeTest::Remount()
{
    if (m_image->Mount())
        return true;
    ADD_FAILURE() << m_image->Error().toStdString();
    return false;
}

CRun FatVolumeTest::RunOnVolume(const QStringList& args, const QString& faultPoint) const
{
    return RunOnVolume(Program(), args, faultPoint);
}

CRun FatVolumeTest::RunOnVolume(const CProgramFolder& program, const QStringList& args,
                                const QString& faultPoint) const
{
    return RunTrellanctl(program, QStringList{"--root", Root()} + args, faultPoint);
}

QStringList FatVolumeTest::ImportArgs()
{
    return {"import", QString::number(kBank), NewWav(), "--kind", "3"};
}

QStringList FatVolumeTest::SeededFiles()
{
    QStringList files;
    // The list is sorted so that it can compare equal to VolumeFiles, which also sorts.
    for (const int bank : kSeededBanks)
        files << BankFileNames(bank);
    files.sort();
    return files;
}

EBank FatVolumeTest::StateOf(int bank) const
{
    CBankFiles files = ReadBankFiles(Root(), bank);
    // An empty bank is reported before any comparison. Files matching neither reference, such as a
    // partial copy, give Mixed.
    if (files.IsEmpty())
        return EBank::Empty;
    if (files == s_old)
        return EBank::Old;
    return files == s_new ? EBank::New : EBank::Mixed;
}

QString FatVolumeTest::RowOf(EBank state)
{
    switch (state) {
    // A row is the text after the bank number; an empty bank prints only the tab between its two
    // empty fields.
    case EBank::Empty: return QStringLiteral("\t");
    case EBank::Old: return kOldName + QStringLiteral("\t00:00:01");
    case EBank::New: return kNewName + QStringLiteral("\t00:00:02");
    case EBank::Mixed: break;
    }
    return QStringLiteral("(no row fits a mix of files)");
}

QStringList FatVolumeTest::CheckOtherBanks() const
{
    const CRun run = RunOnVolume({"list"});
    EXPECT_TRUE(run.Exited(0)) << run.Text();
    QStringList rows;
    // Drops the first tab-separated field, the bank number. The rows are then indexed by bank, so
    // list must print the banks in order from 0.
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts))
        rows << line.section(u'\t', 1);
    // The empty return tells CheckBanks to skip its row check.
    if (rows.size() != kBankCount) {
        ADD_FAILURE() << "list printed no eleven rows: " << run.Text();
        return {};
    }
    for (int bank = 0; bank < kBankCount; ++bank) {
        // Bank kBank is left to CheckBanks, which may accept more than one state for it.
        if (bank == kBank)
            continue;
        const bool seeded = bank == 0 || bank == 10;
        const EBank expected = seeded ? EBank::Old : EBank::Empty;
        EXPECT_EQ(StateOf(bank), expected) << "bank " << bank << " is not " << BankText(expected);
        EXPECT_EQ(rows[bank], RowOf(expected)) << "row of bank " << bank;
    }
    return rows;
}

EBank FatVolumeTest::CheckBanks(const std::vector<EBank>& allowed) const
{
    const QStringList rows = CheckOtherBanks();
    const EBank state = StateOf(kBank);
    EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), state) != allowed.end())
        << "bank " << kBank << " is " << BankText(state) << "; files on the volume: "
        << VolumeFiles(Root()).join(u' ').toStdString();
    if (!rows.isEmpty()) {
        EXPECT_EQ(rows[kBank], RowOf(state)) << "the catalogue's row of bank " << kBank << " does not match its files";
    }
    return state;
}
