// SPDX-License-Identifier: GPL-3.0-or-later
// The baselines of the start-up measurement: a bare Qt dialog of the main
// window's size that reports its first paint the same way; with --with-text
// it also shows one text label, which starts the font system as any window
// with text must.
#include "app/FirstPaintProbe.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <cstring>

namespace {
class CBareDialog : public QDialog {
public:
    explicit CBareDialog(bool withText)
    {
        if (withText)
            new QLabel(QStringLiteral("00:00:00"), this);
        setWindowTitle(QStringLiteral("Bare dialog"));
        setFixedSize(950, 602);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(21, 10, 29));
        NotifyFirstPaint(this);
    }
};
}  // namespace

int main(int argc, char** argv)
{
    MarkMainStart();
    const bool withText = argc > 1 && std::strcmp(argv[1], "--with-text") == 0;
    QApplication app(argc, argv);
    CBareDialog dialog(withText);
    dialog.exec();
    return 0;
}
