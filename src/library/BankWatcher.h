// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "library/BankPaths.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>

// Follows the bank folders of the volume for changes made outside the
// window (another program, trellanctl). A burst of changes becomes one report
// once the folders have been quiet for a moment, naming the banks whose loop
// files (the visible entries: names, sizes, times) differ from those last
// seen. Hidden entries are no bank's content: the pending files of a write
// and a commit's aside files and marks. A bank in the middle of a commit
// (its marks present) is reported after the commit has ended; marks a killed
// process left are reported after a few waits, for the rescan to recover.
class CBankWatcher : public QObject {
    Q_OBJECT
public:
    explicit CBankWatcher(QObject* parent = nullptr);

    // Follows the banks under `root` (ending in '/'); empty: none. What the
    // banks hold now counts as seen.
    void Watch(const QString& root);
    const QString& Root() const { return m_strRoot; }

    static constexpr int kQuietMs = 300;
    static constexpr int kCommitWaits = 10;

signals:
    // The banks of `root` whose loop files changed, in ascending order.
    void BanksChanged(const QString& root, const QList<int>& banks);

private:
    void OnDirectoryChanged(const QString& path);
    void OnQuiet();
    void FollowBankFolders();
    QStringList Entries(int bank) const;
    bool IsCommitRunning(int bank) const;

    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
    QString m_strRoot;
    std::array<QStringList, kBankCount> m_seen;
    QSet<int> m_changed;
    int m_nCommitWaits = 0;
};
