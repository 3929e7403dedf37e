// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's import, run offscreen as a process of its own so that a
// fault point can kill it: fault_window_import --root ROOT BANK FILE imports FILE
// into BANK of the volume at ROOT through the import dialog and the window's
// worker, prints each message box as "box: TEXT", says yes to every question
// (the import replaces the bank's loop) and exits 0 when the run ended. The transcoder is bin/ffmpeg beside the program.
#include "app/KelmoDlg.h"
#include "app/WavConverterDlg.h"
#include "pedal-sim/PedalSim.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 5 || QByteArray(argv[1]) != "--root") {
        std::fprintf(stderr, "usage: fault_window_import --root ROOT BANK FILE\n");
        return 2;
    }
    SetMessageBoxHookForTesting([](const MessageBoxRequest& request) {
        std::printf("box: %s\n", request.text.toUtf8().constData());
        std::fflush(stdout);
        const bool question = request.buttons == MsgButtons::YesNo || request.buttons == MsgButtons::YesNoCancel;
        return question ? IDYES : IDOK;
    });
    // No pedal: the start-up detection finds none.
    PedalSim::Reset();
    PedalSim::Set("IDS", "none");
    CKelmoDlg dlg;
    const QDeadlineTimer deadline(60000);
    while (dlg.IsConnectionBusy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    dlg.Core().State().SetDriveRoot(QString::fromLocal8Bit(argv[2]));
    dlg.Core().State().m_bConnected = 1;
    dlg.Core().State().m_nSelectedBank = QString::fromLatin1(argv[3]).toInt();
    bool started = false;
    QTimer::singleShot(0, [&] {
        auto* converter = qobject_cast<WavConverterDlg*>(QApplication::activeModalWidget());
        if (converter == nullptr)
            return;
        // Start runs the import on the window's worker and returns when it ended.
        converter->OnStart();
        started = true;
        converter->reject();
    });
    dlg.OpenImportDialog(QString::fromLocal8Bit(argv[4]));
    return started ? 0 : 1;
}
