#pragma once
#include <QFile>
#include <QString>

// A file written under a temporary name in its target's folder and put in
// place (rename over the target) only by Commit. Until then the target keeps
// its previous content; a pending file never committed is removed.
class CPendingFile {
public:
    explicit CPendingFile(const QString& targetPath);
    CPendingFile(const CPendingFile&) = delete;
    CPendingFile& operator=(const CPendingFile&) = delete;
    ~CPendingFile();   // removes the temporary file unless committed

    // Creates the temporary file; false when the folder does not take it.
    bool Open();
    QIODevice& Device() { return m_file; }
    // Writes everything to the disk and closes; false on any write error.
    bool Finish();
    // True when a rename can put the file in place: the target is missing or
    // a file (a folder in its place would refuse it).
    bool CanReplaceTarget() const;
    // Renames the finished file over the target.
    bool Commit();
    QString TargetPath() const { return m_strTarget; }

    // Removes the pending files of `targetPath` that an earlier process left
    // (killed before it committed or removed them).
    static void RemoveLeftovers(const QString& targetPath);

private:
    QString m_strTarget;
    QString m_strTemp;
    QFile m_file;
    bool m_bOpen = false;
    bool m_bCommitted = false;
};
