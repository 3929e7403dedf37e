// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The one way the program asks for files and folders: the desktop's own
// chooser where the platform offers one (a platform theme such as GTK's or
// KDE's, or the desktop portal), Qt's own dialog otherwise (and offscreen, in
// tests). A chooser with a settings key opens in the folder it was last
// answered from.

enum class EChooserKind { OpenFile, OpenFiles, SaveFile, Folder };

struct CChooserRequest {
    EChooserKind kind = EChooserKind::OpenFile;
    QString caption;
    QString objectName;      // the dialog's object name
    QString settingsKey;     // where the last folder is kept; empty: not kept
    QString startFolder;     // when no folder was kept (or it is gone); empty: the home folder
    QString suggestedName;   // the file name offered
    QStringList nameFilters;
    QString defaultSuffix;
    bool confirmOverwrite = true;
    bool hideFilterDetails = false;
};

// The chosen paths, absolute; empty when cancelled. GUI thread only.
QStringList ChooseFiles(QWidget* owner, const CChooserRequest& request);
// The first chosen path; empty when cancelled.
QString ChooseFile(QWidget* owner, const CChooserRequest& request);

// A save chooser's answer and what the user chose in it. Qt's own chooser
// reads text in double quotes as a list of names: `Song "A"` comes back as
// "A" with the suffix, so the path it returns is checked against the name
// typed in the folder it showed. The desktop's chooser takes the name as
// typed and shows no name field to compare (`typedPath` stays empty).
struct CSaveChoice {
    QString path;        // absolute; empty when cancelled
    QString typedPath;   // the typed name in the folder shown, the default suffix added as the chooser adds it
    // The path is the one the user chose (or the chooser cannot tell otherwise).
    bool IsAsTyped() const;
};
CSaveChoice ChooseSaveFile(QWidget* owner, const CChooserRequest& request);

// The folder the chooser opens in: the kept one when it still exists, else the
// request's start folder, else the home folder.
QString ChooserStartFolder(const CChooserRequest& request);

// Tests: every chooser goes to the hook instead of the screen, with its start
// folder resolved in `request.startFolder`; the hook's paths are the answer
// (kept folders are remembered as for a real answer). An empty hook restores
// the real choosers.
using FileChooserHook = std::function<QStringList(QWidget* owner, const CChooserRequest& request)>;
void SetFileChooserHookForTesting(FileChooserHook hook);
