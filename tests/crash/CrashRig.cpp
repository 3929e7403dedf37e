// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash/CrashRig.h"

#include "library/BankPaths.h"
#include "support/WavFixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QHash>
#include <atomic>
#include <thread>

namespace {

// Finish's timeout message says two minutes, so it has to be changed along with this value.
constexpr int kRunTimeoutMs = 120000;
// Only this many failing states are described in `failures`; the counts still cover every state.
constexpr int kFailuresKept = 8;

// On a timeout the process is killed and the run comes back with only `err` set.
CRun Finish(QProcess& process)
{
    CRun run;
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("(did not end within two minutes)");
        return run;
    }
    run.status = process.exitStatus();
    run.code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Each entry is hashed as path, NUL, decimal size, NUL, bytes, in the snapshot's iteration order.
// The separators and the size keep two different volumes from feeding the same byte stream. The
// digest is the key that merges states leading to the same volume.
QByteArray Digest(const CFolderSnapshot& snapshot)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& [path, bytes] : snapshot) {
        hash.addData(path.toUtf8());
        hash.addData(QByteArray(1, '\0'));
        hash.addData(QByteArray::number(bytes.size()));
        hash.addData(QByteArray(1, '\0'));
        hash.addData(bytes);
    }
    return hash.result();
}

// What a checked state found; empty when all is well.
struct CVerdict {
    QString lost;        // a bank neither old nor new
    QString unstable;    // the second recovery changed something
    QString disagrees;   // the list shows another loop
    bool Ok() const { return lost.isEmpty() && unstable.isEmpty() && disagrees.isEmpty(); }
    QString Text() const { return QStringList{lost, unstable, disagrees}.join(u' ').trimmed(); }
};

// The first `list` is the recovery under test, and the snapshot is taken after it. Each bank's
// files must equal its old or its new version, and its row must match that version's row. A second
// `list` must then print the same rows and leave the volume byte for byte the same.
CVerdict Check(const CProgramFolder& program, const QString& root, const CBankVersions& versions)
{
    CVerdict verdict;
    const QStringList rows = ListRows(program, root);
    const CFolderSnapshot recovered = SnapshotFolder(root);
    // ListRows returns an empty list when `list` failed or printed malformed lines, and this check
    // catches that case.
    if (rows.size() != kBankCount) {
        verdict.lost = QStringLiteral("the recovery failed");
        return verdict;
    }
    for (int bank = 0; bank < kBankCount; ++bank) {
        const CBankFiles files = ReadBankFiles(root + u'/', bank);
        const bool isOld = files == versions.old[size_t(bank)];
        const bool isNew = files == versions.fresh[size_t(bank)];
        if (!isOld && !isNew) {
            verdict.lost += QStringLiteral("bank %1 is neither its old loop nor its new one;").arg(bank);
            continue;
        }
        // `value` gives an empty string past the end of a short list. The caller asserts that both
        // lists hold kBankCount rows.
        const QString expected = isOld ? versions.oldRows.value(bank) : versions.freshRows.value(bank);
        if (rows[bank] != expected)
            verdict.disagrees += QStringLiteral("bank %1 is listed as '%2', not '%3';").arg(bank).arg(rows[bank], expected);
    }
    if (ListRows(program, root) != rows || SnapshotFolder(root) != recovered)
        verdict.unstable = QStringLiteral("a second recovery changed the volume;");
    return verdict;
}

}  // namespace

// The recorder library is preloaded and told where the log goes and which root to watch, given
// with symlinks resolved. The temporary log folder is removed on return, after the log has been
// read.
CRecordedRun RecordTrellanctl(const CProgramFolder& program, const QString& root, const QStringList& args,
                              const QString& faultPoint)
{
    CRecordedRun recorded;
    QTemporaryDir logDir;
    if (!logDir.isValid()) {
        recorded.error = QStringLiteral("no folder for the log");
        return recorded;
    }
    const QString log = logDir.filePath(QStringLiteral("ops.log"));
    QProcessEnvironment env = program.Environment(faultPoint);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FS_RECORDER_LIBRARY));
    env.insert(QStringLiteral("TRELLAN_FSREC_LOG"), log);
    env.insert(QStringLiteral("TRELLAN_FSREC_ROOT"), QFileInfo(root).canonicalFilePath());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program.Program(QStringLiteral("trellanctl")), QStringList{"--root", root} + args);
    // Closing stdin lets the child see end of input instead of waiting for it.
    process.closeWriteChannel();
    recorded.run = Finish(process);
    // A run that left no log returns no operations and no error. A failed read is reported through
    // `recorded.error` alone.
    if (QFileInfo::exists(log))
        ReadCrashLog(log, recorded.ops, recorded.error);
    return recorded;
}

// Every line must start with its own index and a tab, so "0\tName\t0:12" gives the row
// "Name\t0:12". Any other line, or a non-zero exit, yields an empty list.
QStringList ListRows(const CProgramFolder& program, const QString& root)
{
    QProcess process;
    process.setProcessEnvironment(program.Environment());
    process.start(program.Program(QStringLiteral("trellanctl")), {"--root", root, "list"});
    process.closeWriteChannel();
    const CRun run = Finish(process);
    if (!run.Exited(0))
        return {};
    QStringList rows;
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0 || line.left(tab) != QString::number(rows.size()))
            return {};
        rows << line.mid(tab + 1);
    }
    return rows;
}

// Keys ending in '/' become folders, and each file gets its parent folders first. The first
// failure stops the copy and can leave `root` partly written.
bool WriteSnapshot(const QString& root, const CFolderSnapshot& snapshot)
{
    if (!QDir(root).removeRecursively() || !QDir().mkpath(root))
        return false;
    for (const auto& [path, bytes] : snapshot) {
        if (path.endsWith(u'/')) {
            if (!QDir(root).mkpath(path))
                return false;
        } else if (!QDir(root).mkpath(QFileInfo(path).path()) || !WriteBytes(root + u'/' + path, bytes)) {
            return false;
        }
    }
    return true;
}

// Both snapshots are written in turn into the same folder, each replacing the last. Running `list`
// there performs a recovery, and each bank's files are read after it, so the versions are
// recovered ones.
CBankVersions BankVersions(const CProgramFolder& program, const QString& work, const CFolderSnapshot& before,
                           const CFolderSnapshot& after)
{
    CBankVersions versions;
    const QString root = work + QStringLiteral("/versions");
    for (const auto& [snapshot, files, rows] :
         {std::tuple{&before, &versions.old, &versions.oldRows}, std::tuple{&after, &versions.fresh, &versions.freshRows}}) {
        WriteSnapshot(root, *snapshot);
        *rows = ListRows(program, root);
        for (int bank = 0; bank < kBankCount; ++bank)
            (*files)[size_t(bank)] = ReadBankFiles(root + u'/', bank);
    }
    return versions;
}

QString CCrashFigures::Text() const
{
    return QStringLiteral("%1 operations (%2 flushes), %3 crash states, %4 distinct volumes, %5 losing a loop, "
                          "%6 changed by a second recovery, %7 listed wrongly")
        .arg(operations)
        .arg(flushes)
        .arg(states)
        .arg(distinct)
        .arg(losing)
        .arg(unstable)
        .arg(disagreeing);
}

// States that produce identical volumes share one check. Two workers, each on its own "state<N>"
// folder, take volume indices from an atomic counter. Each verdict slot is written by exactly one
// worker. The counts are then taken per state, so a volume reached by three states counts three
// times.
CCrashFigures ExploreCrashStates(const CProgramFolder& program, const QString& work, const CFolderSnapshot& start,
                                 const std::vector<COp>& ops, const CBankVersions& versions,
                                 EExploration exploration)
{
    CCrashFigures figures;
    figures.operations = int(ops.size());
    figures.flushes = int(std::count_if(ops.begin(), ops.end(), [](const COp& op) { return op.IsFlush(); }));
    const std::vector<CCrashState> states = CrashStates(ops, exploration);
    figures.states = int(states.size());

    // Each distinct volume is recovered and checked once.
    QHash<QByteArray, size_t> indexOf;
    std::vector<CFolderSnapshot> volumes;
    std::vector<size_t> volumeOfState;
    for (const CCrashState& state : states) {
        CFolderSnapshot volume = StateVolume(start, ops, state);
        const QByteArray key = Digest(volume);
        if (!indexOf.contains(key)) {
            indexOf.insert(key, volumes.size());
            volumes.push_back(std::move(volume));
        }
        volumeOfState.push_back(indexOf.value(key));
    }
    figures.distinct = int(volumes.size());

    // Two at a time, each on a folder of its own.
    std::vector<CVerdict> verdicts(volumes.size());
    std::atomic<size_t> next{0};
    const auto checkVolumes = [&](int worker) {
        const QString root = work + QStringLiteral("/state%1").arg(worker);
        // Each fetch-add hands an index to exactly one worker, and a worker stops once the counter
        // passes the last volume.
        for (size_t i = next++; i < volumes.size(); i = next++) {
            if (WriteSnapshot(root, volumes[i]))
                verdicts[i] = Check(program, root, versions);
            else
                verdicts[i].lost = QStringLiteral("the state could not be made");
        }
    };
    // Worker 1 runs beside the calling thread, which acts as worker 0. The join must come before
    // the verdicts are read.
    std::thread second(checkVolumes, 1);
    checkVolumes(0);
    second.join();

    // Verdicts are looked up through the state's volume, so the figures follow the states and not
    // just the distinct volumes.
    for (size_t i = 0; i < states.size(); ++i) {
        const CVerdict& verdict = verdicts[volumeOfState[i]];
        figures.losing += verdict.lost.isEmpty() ? 0 : 1;
        figures.unstable += verdict.unstable.isEmpty() ? 0 : 1;
        figures.disagreeing += verdict.disagrees.isEmpty() ? 0 : 1;
        if (!verdict.Ok() && figures.failures.size() < kFailuresKept)
            figures.failures << states[i].Text(ops) + QStringLiteral(": ") + verdict.Text();
    }
    return figures;
}

// Only the exact value "1" selects the full exploration. An unset variable or any other value
// gives the bounded one.
EExploration ExplorationFromEnvironment()
{
    return qEnvironmentVariable("TRELLAN_CRASH_FULL") == QStringLiteral("1") ? EExploration::Full
                                                                             : EExploration::Bounded;
}
