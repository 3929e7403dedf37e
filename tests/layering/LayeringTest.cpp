// SPDX-License-Identifier: GPL-3.0-or-later
// The layout's arrows, checked on the sources: every quoted include names a
// folder, and runs from a folder to one of a lower layer (or its own):
//   app, cli -> core -> connection, import, playback, ui -> library, link
//   -> audio, platform -> common
// Folders of one layer never include each other; the core and trellanctl
// (cli) include no widget code (ui); the virtual pedal includes none of the
// program's code.
// The build keeps the same arrows: each library exports only its own folder's
// headers, so a source reaches the folders its library links and no others.
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace {

const std::map<QString, int>& Layers()
{
    static const std::map<QString, int> layers{
        {QStringLiteral("common"), 0},
        {QStringLiteral("audio"), 1},      {QStringLiteral("platform"), 1},
        {QStringLiteral("library"), 2},    {QStringLiteral("link"), 2},
        {QStringLiteral("connection"), 3}, {QStringLiteral("import"), 3},
        {QStringLiteral("playback"), 3},   {QStringLiteral("ui"), 3},
        {QStringLiteral("core"), 4},
        {QStringLiteral("app"), 5},        {QStringLiteral("cli"), 5},
    };
    return layers;
}

// Why `from` may not include `to`, or nothing when it may.
std::optional<QString> ArrowFault(const QString& from, const QString& to)
{
    const auto source = Layers().find(from);
    const auto target = Layers().find(to);
    if (source == Layers().end())
        return QStringLiteral("unknown folder ") + from;
    if (target == Layers().end())
        return QStringLiteral("the include names no folder of src/");
    if (from == to)
        return std::nullopt;
    if (target->second == source->second)
        return QStringLiteral("peer include");
    if (target->second > source->second)
        return QStringLiteral("runs upward");
    if (from == u"cli" && to == u"ui")
        return QStringLiteral("trellanctl includes no widget code");
    if (from == u"core" && to == u"ui")
        return QStringLiteral("the core includes no widget code");
    return std::nullopt;
}

struct CInclude {
    QString file;   // relative to the source tree
    int line;
    QString target; // the included path
};

// Files the build generates beside a source (Qt's moc output) are no arrow.
bool IsGenerated(const QString& include)
{
    return include.endsWith(QStringLiteral(".moc")) || include.startsWith(QStringLiteral("moc_"));
}

// The quoted includes of every source file under `folder` of the tree, but
// the generated ones.
std::vector<CInclude> QuotedIncludes(const QString& folder)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    const QString root = QStringLiteral(TRELLAN_SOURCE_DIR "/");
    std::vector<CInclude> found;
    QDirIterator it(root + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        int number = 0;
        while (!file.atEnd()) {
            ++number;
            const auto match = include.match(QString::fromUtf8(file.readLine()));
            if (match.hasMatch() && !IsGenerated(match.captured(1)))
                found.push_back({path.mid(root.size()), number, match.captured(1)});
        }
    }
    return found;
}

QString Describe(const CInclude& include, const QString& fault)
{
    return QStringLiteral("%1:%2: \"%3\": %4").arg(include.file).arg(include.line).arg(include.target, fault);
}

TEST(LayeringTest, ArrowsFollowTheLayers)
{
    const struct {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"app", "ui", true},          {"app", "common", true},        {"cli", "import", true},
        {"import", "library", true},  {"library", "audio", true},     {"audio", "common", true},
        {"ui", "app", false},         {"common", "audio", false},     {"library", "import", false},
        {"import", "playback", false}, {"connection", "ui", false},   {"library", "link", false},
        {"audio", "platform", false}, {"app", "cli", false},          {"cli", "ui", false},
        {"app", "QtWidgets", false},
        {"app", "core", true},        {"cli", "core", true},          {"core", "import", true},
        {"core", "library", true},    {"core", "link", true},         {"core", "ui", false},
        {"core", "app", false},       {"core", "cli", false},         {"import", "core", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!ArrowFault(QString::fromLatin1(c.from), QString::fromLatin1(c.to)), c.allowed)
            << c.from << " -> " << c.to;
}

TEST(LayeringTest, SourcesIncludeOnlyDownTheLayers)
{
    const std::vector<CInclude> includes = QuotedIncludes(QStringLiteral("src"));
    ASSERT_FALSE(includes.empty());
    for (const CInclude& include : includes) {
        const QString from = include.file.section(u'/', 1, 1);
        const QString to = include.target.contains(u'/') ? include.target.section(u'/', 0, 0) : QString();
        if (const auto fault = ArrowFault(from, to))
            ADD_FAILURE() << Describe(include, *fault).toStdString();
    }
}

struct CCompiledSource {
    QString folder;        // the folder of src/ it belongs to
    QString file;
    QStringList includeDirs;   // its -I paths, absolute
};

// The sources of src/ as the build compiles them (compile_commands.json).
std::vector<CCompiledSource> CompiledSources()
{
    QFile file(QStringLiteral(TRELLAN_BINARY_DIR "/compile_commands.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString sources = QStringLiteral(TRELLAN_SOURCE_DIR "/src/");
    std::vector<CCompiledSource> found;
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array()) {
        const QString path = entry[QStringLiteral("file")].toString();
        if (!path.startsWith(sources))
            continue;
        CCompiledSource source{path.mid(sources.size()).section(u'/', 0, 0), path, {}};
        const QDir directory(entry[QStringLiteral("directory")].toString());
        const QStringList arguments = QProcess::splitCommand(entry[QStringLiteral("command")].toString());
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            QString dir;
            if (arguments[i] == u"-I" && i + 1 < arguments.size())
                dir = arguments[++i];
            else if (arguments[i].startsWith(QStringLiteral("-I")))
                dir = arguments[i].mid(2);
            if (!dir.isEmpty())
                source.includeDirs << QDir::cleanPath(directory.absoluteFilePath(dir));
        }
        found.push_back(source);
    }
    return found;
}

// Why a source of `folder` may not have `dir` on its include path, or nothing.
std::optional<QString> IncludeDirFault(const QString& folder, const QString& dir)
{
    const QString sourceTree = QStringLiteral(TRELLAN_SOURCE_DIR);
    const QString exported = QStringLiteral(TRELLAN_BINARY_DIR "/include/");
    if (QDir::cleanPath(dir) == sourceTree + QStringLiteral("/src"))
        return QStringLiteral("the whole of src/ is on the include path");
    if (dir.startsWith(sourceTree + QStringLiteral("/src/")))
        return QStringLiteral("a folder of src/ is on the include path without its name");
    if (!dir.startsWith(exported))
        return std::nullopt;
    return ArrowFault(folder, dir.mid(exported.size()).section(u'/', 0, 0));
}

TEST(LayeringTest, SourcesSeeOnlyTheHeadersOfTheFoldersBelow)
{
    const std::vector<CCompiledSource> sources = CompiledSources();
    ASSERT_FALSE(sources.empty());
    std::set<QString> folders;
    for (const CCompiledSource& source : sources) {
        folders.insert(source.folder);
        for (const QString& dir : source.includeDirs)
            if (const auto fault = IncludeDirFault(source.folder, dir))
                ADD_FAILURE() << source.file.toStdString() << ": -I" << dir.toStdString() << ": "
                              << fault->toStdString();
    }
    for (const auto& [folder, layer] : Layers())
        EXPECT_TRUE(folders.count(folder)) << folder.toStdString() << " is not built";
}

TEST(LayeringTest, IncludeDirFaults)
{
    const QString src = QStringLiteral(TRELLAN_SOURCE_DIR "/src");
    const QString exported = QStringLiteral(TRELLAN_BINARY_DIR "/include/");
    const struct {
        const char* folder;
        QString dir;
        bool allowed;
    } cases[] = {
        {"app", exported + QStringLiteral("ui"), true},
        {"import", exported + QStringLiteral("library"), true},
        {"link", exported + QStringLiteral("link"), true},
        {"link", QStringLiteral("/usr/include/hidapi"), true},
        {"library", exported + QStringLiteral("import"), false},
        {"playback", exported + QStringLiteral("ui"), false},
        {"cli", exported + QStringLiteral("ui"), false},
        {"core", exported + QStringLiteral("ui"), false},
        {"cli", exported + QStringLiteral("core"), true},
        {"app", src, false},
        {"app", src + QStringLiteral("/"), false},
        {"audio", src + QStringLiteral("/common"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!IncludeDirFault(QString::fromLatin1(c.folder), c.dir), c.allowed)
            << c.folder << ": " << c.dir.toStdString();
}

// The virtual pedal answers from its own code, never the program's.
TEST(LayeringTest, VirtualPedalIncludesOnlyItsOwnCode)
{
    const std::vector<CInclude> includes = QuotedIncludes(QStringLiteral("tools/pedal-sim"));
    ASSERT_FALSE(includes.empty());
    for (const CInclude& include : includes) {
        if (!include.target.startsWith(QStringLiteral("pedal-sim/")))
            ADD_FAILURE() << Describe(include, QStringLiteral("not the virtual pedal's own")).toStdString();
    }
}

}  // namespace
