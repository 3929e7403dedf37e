// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BankWatcher.h"

#include "library/BankCommit.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {
const QString kAsideSuffix = QStringLiteral(".aside");
const QString kAbsentSuffix = QStringLiteral(".none");
}  // namespace

CBankWatcher::CBankWatcher(QObject* parent) : QObject(parent), m_watcher(this), m_quiet(this)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &CBankWatcher::OnDirectoryChanged);
    connect(&m_quiet, &QTimer::timeout, this, &CBankWatcher::OnQuiet);
}

void CBankWatcher::Watch(const QString& root)
{
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_quiet.stop();
    m_changed.clear();
    m_nCommitWaits = 0;
    m_strRoot = root;
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return;
    m_watcher.addPath(root);
    FollowBankFolders();
    for (int bank = 0; bank < kBankCount; ++bank)
        m_seen[bank] = Entries(bank);
}

// Bank folders come and go (a delete makes its folder again): each event of
// the root follows the ones there now.
void CBankWatcher::FollowBankFolders()
{
    const QStringList watched = m_watcher.directories();
    for (int bank = 0; bank < kBankCount; ++bank) {
        const QString folder = BankFolderPath(m_strRoot, bank);
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            m_watcher.addPath(folder);
    }
}

void CBankWatcher::OnDirectoryChanged(const QString& path)
{
    if (m_strRoot.isEmpty())
        return;
    if (QDir::cleanPath(path) == QDir::cleanPath(m_strRoot)) {
        FollowBankFolders();
        for (int bank = 0; bank < kBankCount; ++bank)
            m_changed.insert(bank);
    } else {
        for (int bank = 0; bank < kBankCount; ++bank) {
            if (path == BankFolderPath(m_strRoot, bank))
                m_changed.insert(bank);
        }
    }
    m_quiet.start();   // again: a burst is reported once, after it
}

void CBankWatcher::OnQuiet()
{
    FollowBankFolders();
    const bool waitForCommit = std::any_of(m_changed.cbegin(), m_changed.cend(),
                                           [this](int bank) { return IsCommitRunning(bank); });
    if (waitForCommit && ++m_nCommitWaits <= kCommitWaits) {
        m_quiet.start();
        return;
    }
    m_nCommitWaits = 0;
    QList<int> banks;
    for (int bank : std::as_const(m_changed)) {
        QStringList entries = Entries(bank);
        if (entries != m_seen[bank]) {
            m_seen[bank] = std::move(entries);
            banks << bank;
        }
    }
    m_changed.clear();
    std::sort(banks.begin(), banks.end());
    if (!banks.isEmpty())
        emit BanksChanged(m_strRoot, banks);
}

// "name size modified" of each visible entry, in name order.
QStringList CBankWatcher::Entries(int bank) const
{
    QStringList entries;
    const QFileInfoList infos =
        QDir(BankFolderPath(m_strRoot, bank)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : infos) {
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.fileName())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    return entries;
}

bool CBankWatcher::IsCommitRunning(int bank) const
{
    const QStringList hidden = QDir(BankFolderPath(m_strRoot, bank)).entryList(QDir::Files | QDir::Hidden | QDir::System);
    return std::any_of(hidden.cbegin(), hidden.cend(), [](const QString& name) {
        return name == CommitDoneName() || (name.startsWith(u'.') && (name.endsWith(kAsideSuffix) || name.endsWith(kAbsentSuffix)));
    });
}
