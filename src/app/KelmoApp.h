// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/StartOptions.h"

#include <QApplication>

// The application object: prepares the user-interface services, runs the
// main window modally and ends the program when it closes. No data of its
// own; the application title stays the executable's name.
class CKelmoApp : public QApplication {
    Q_OBJECT
public:
    CKelmoApp(int& argc, char** argv);
    // Runs the main window; returns false so that the program ends.
    bool InitInstance(const CStartOptions& options = {});
};
