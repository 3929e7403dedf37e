// SPDX-License-Identifier: GPL-3.0-or-later
// Commits files of one bank folder in a process of its own, so that a test
// can kill it at a fault point: bank_commit_child FOLDER SOURCE NAME...
// puts SOURCE/NAME in place as FOLDER/NAME for every NAME, in that order;
// a NAME given as "-NAME" is dropped from FOLDER in the same commit.
#include "library/BankCommit.h"
#include "library/PendingFile.h"

#include <QFile>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: bank_commit_child FOLDER SOURCE NAME...\n", stderr);
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    const QString source = QFile::decodeName(argv[2]);
    std::vector<std::unique_ptr<CPendingFile>> files;
    std::vector<CPendingFile*> commit;
    std::vector<QString> dropped;
    for (int i = 3; i < argc; ++i) {
        const QString name = QFile::decodeName(argv[i]);
        if (name.startsWith(u'-')) {
            dropped.push_back(folder + u'/' + name.mid(1));
            continue;
        }
        QFile in(source + u'/' + name);
        if (!in.open(QIODevice::ReadOnly))
            return 2;
        files.push_back(std::make_unique<CPendingFile>(folder + u'/' + name));
        if (const CResult written = WritePendingBytes(*files.back(), in.readAll()); written.Failed()) {
            std::fprintf(stderr, "%s\n", qPrintable(written.Cause()));
            return 1;
        }
        commit.push_back(files.back().get());
    }
    if (const CResult committed = CommitBankFiles(commit, dropped); committed.Failed()) {
        std::fprintf(stderr, "%s\n", qPrintable(committed.Cause()));
        return 1;
    }
    return 0;
}
