// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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

// No DontUseNativeDialog: QFileDialog shows the platform theme's chooser
// when it has one and its own widgets otherwise.
QStringList RunDialog(QWidget* owner, const CChooserRequest& request, const QString& folder)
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
    return dialog.selectedFiles();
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
    const QString folder = ChooserStartFolder(request);
    QStringList chosen;
    if (Hook()) {
        CChooserRequest resolved = request;
        resolved.startFolder = folder;
        chosen = Hook()(owner, resolved);
    } else {
        chosen = RunDialog(owner, request, folder);
    }
    for (QString& path : chosen)
        path = QFileInfo(path).absoluteFilePath();
    if (!chosen.isEmpty())
        RememberFolder(request, chosen.constFirst());
    return chosen;
}

QString ChooseFile(QWidget* owner, const CChooserRequest& request)
{
    const QStringList chosen = ChooseFiles(owner, request);
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

void SetFileChooserHookForTesting(FileChooserHook hook)
{
    Hook() = std::move(hook);
}
