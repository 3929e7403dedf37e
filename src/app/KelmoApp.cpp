// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/KelmoApp.h"

#include "app/KelmoDlg.h"
#include "ui/Resources.h"

#include <QStyleFactory>
#include <memory>

CKelmoApp::CKelmoApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool CKelmoApp::InitInstance(const CStartOptions& options)
{
    // Qt's own look for what the toolkit draws itself.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        setStyle(style);
    // The pictures are decoded beside the window's construction.
    const CArtPrefetch art(CKelmoDlg::FirstFrameArt(devicePixelRatio()));
    auto dlg = std::make_unique<CKelmoDlg>(options);
    dlg->exec();
    // Late requests of workers are dropped; the running ones are let finish
    // before the window object goes.
    dlg->Shutdown();
    dlg.reset();
    return false;
}
