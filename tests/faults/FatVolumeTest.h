// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixture of the fault tests: each case gets a fresh FAT32 volume holding
// the same loop ("Old Loop", 1 s) in banks 0, 5 and 10; the operation under
// test works on bank 5 (importing "New Loop", 2 s). After each case the image
// is unmounted and must pass `fsck.fat -n`.
#include "faults/FaultRig.h"
#include "support/QtPrinters.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>
#include <memory>

inline constexpr int kBank = 5;

// What a bank holds, by its three files.
enum class EBank { Empty, Old, New, Mixed };
const char* BankText(EBank state);
void PrintTo(EBank state, std::ostream* os);

class FatVolumeTest : public testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A fresh volume with the old loop in banks 0, 5 and 10. False (with a
    // failure added) when it cannot be made or mounted.
    bool NewVolume();
    // Unmounts the volume and checks the image with fsck.fat -n.
    bool UnmountAndCheck();
    // fsck.fat -n on the unmounted image; a failure shows its report.
    bool ExpectImageClean();
    // Mounts the same image again, as when the pedal is plugged in again.
    bool Remount();
    QString Root() const { return m_image->Root(); }
    CFatImage& Image() { return *m_image; }

    // trellanctl with --root of the volume, from the shared program folder
    // or from `program`.
    CRun RunOnVolume(const QStringList& args, const QString& faultPoint = {}) const;
    CRun RunOnVolume(const CProgramFolder& program, const QStringList& args, const QString& faultPoint = {}) const;
    // The arguments that import the new loop into bank 5.
    static QStringList ImportArgs();
    // The files of the volume as made by NewVolume.
    static QStringList SeededFiles();

    // Lists the volume with trellanctl and checks every bank but 5: banks 0
    // and 10 wholly old, the others empty, each row matching. Returns the
    // rows (empty when list failed).
    QStringList CheckOtherBanks() const;
    // CheckOtherBanks, then bank 5: wholly one of `allowed`, its row
    // matching its files. Returns bank 5's state.
    EBank CheckBanks(const std::vector<EBank>& allowed) const;
    EBank StateOf(int bank) const;
    static QString RowOf(EBank state);

    static const CProgramFolder& Program() { return *s_program; }
    static const CBankFiles& OldLoop() { return s_old; }
    static const CBankFiles& NewLoop() { return s_new; }
    static QString Media(const QString& name) { return s_media->filePath(name); }
    static QString NewWav() { return Media(QStringLiteral("New Loop.wav")); }

private:
    static inline std::unique_ptr<QTemporaryDir> s_media;
    static inline std::unique_ptr<CProgramFolder> s_program;
    static inline CBankFiles s_old;
    static inline CBankFiles s_new;
    static inline QString s_strSetupError;

    std::unique_ptr<QTemporaryDir> m_case;
    std::unique_ptr<CFatImage> m_image;
};
