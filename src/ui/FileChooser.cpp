// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>

namespace {

FileChooserHook& Hook()
{
    static FileChooserHook hook;
    return hook;
}

QSettings UserSettings()
{
    return QSettings(QStringLiteral("trellan"), QStringLiteral("trellan"));
}

QString FolderSettingName(const CChooserRequest& request)
{
    return QStringLiteral("choosers/%1/lastFolder").arg(request.settingsKey);
}

void RememberFolder(const CChooserRequest& request, const QString& chosen)
{
    if (request.settingsKey.isEmpty() || chosen.isEmpty())
        return;
    const QString folder = request.kind == EChooserKind::Folder ? chosen : QFileInfo(chosen).absolutePath();
    UserSettings().setValue(FolderSettingName(request), folder);
}

void ApplyKind(QFileDialog& dialog, EChooserKind kind)
{
    switch (kind) {
    case EChooserKind::OpenFile:
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case EChooserKind::OpenFiles:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case EChooserKind::SaveFile:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        break;
    case EChooserKind::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        break;
    }
}

// The typed name in the folder the dialog shows, as Qt's own dialog makes a
// path of it when the name holds no double quote: a leading "~/" is the home
// folder, and the default suffix is added to a name without a dot. Empty for
// the desktop's chooser (no name field of Qt's).
QString TypedPath(const QFileDialog& dialog)
{
    const auto* edit = dialog.findChild<const QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return {};
    QString name = edit->text();
    if (name == u'~' || name.startsWith(QStringLiteral("~/")))
        name.replace(0, 1, QDir::homePath());
    if (!dialog.defaultSuffix().isEmpty() && !QFileInfo(name).fileName().contains(u'.'))
        name += u'.' + dialog.defaultSuffix();
    return QDir::cleanPath(QDir(dialog.directory().absolutePath()).absoluteFilePath(name));
}

struct CDialogAnswer {
    QStringList files;
    QString typedPath;   // save choosers
};

bool IsAsTyped(const QString& path, const QString& typedPath)
{
    return path.isEmpty() || typedPath.isEmpty() || QDir::cleanPath(path) == typedPath;
}

// No DontUseNativeDialog: QFileDialog shows the platform theme's chooser
// when it has one and its own widgets otherwise.
CDialogAnswer RunDialog(QWidget* owner, const CChooserRequest& request, const QString& folder)
{
    QFileDialog dialog(owner, request.caption);
    dialog.setObjectName(request.objectName);
    ApplyKind(dialog, request.kind);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails, request.hideFilterDetails);
    if (!request.nameFilters.isEmpty())
        dialog.setNameFilters(request.nameFilters);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setDirectory(folder);
    if (!request.suggestedName.isEmpty())
        dialog.selectFile(QDir(folder).filePath(request.suggestedName));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return {dialog.selectedFiles(), request.kind == EChooserKind::SaveFile ? TypedPath(dialog) : QString()};
}

// The hook's or the dialog's answer, absolute; the folder of the first path is kept.
CDialogAnswer Choose(QWidget* owner, const CChooserRequest& request)
{
    const QString folder = ChooserStartFolder(request);
    CDialogAnswer answer;
    if (Hook()) {
        CChooserRequest resolved = request;
        resolved.startFolder = folder;
        answer.files = Hook()(owner, resolved);
    } else {
        answer = RunDialog(owner, request, folder);
    }
    for (QString& path : answer.files)
        path = QFileInfo(path).absoluteFilePath();
    // A path the user did not choose does not become the next start folder.
    if (!answer.files.isEmpty() && IsAsTyped(answer.files.constFirst(), answer.typedPath))
        RememberFolder(request, answer.files.constFirst());
    return answer;
}

}  // namespace

QString ChooserStartFolder(const CChooserRequest& request)
{
    if (!request.settingsKey.isEmpty()) {
        const QString kept = UserSettings().value(FolderSettingName(request)).toString();
        if (!kept.isEmpty() && QFileInfo(kept).isDir())
            return kept;
    }
    if (!request.startFolder.isEmpty() && QFileInfo(request.startFolder).isDir())
        return request.startFolder;
    return QDir::homePath();
}

QStringList ChooseFiles(QWidget* owner, const CChooserRequest& request)
{
    return Choose(owner, request).files;
}

QString ChooseFile(QWidget* owner, const CChooserRequest& request)
{
    const QStringList chosen = ChooseFiles(owner, request);
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

bool CSaveChoice::IsAsTyped() const
{
    return ::IsAsTyped(path, typedPath);
}

CSaveChoice ChooseSaveFile(QWidget* owner, const CChooserRequest& request)
{
    const CDialogAnswer answer = Choose(owner, request);
    return {answer.files.isEmpty() ? QString() : answer.files.constFirst(), answer.typedPath};
}

void SetFileChooserHookForTesting(FileChooserHook hook)
{
    Hook() = std::move(hook);
}
