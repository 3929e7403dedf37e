// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one paint of the presentation widgets: the bank list with its
// header, the position slider while its thumb moves, and the logo panel
// (which decodes and premultiplies its file at every paint).
#include "BenchMain.h"
#include "ui/CListEx.h"
#include "ui/CPng.h"
#include "ui/CWavControlSlider.h"
#include "ui/Resources.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

namespace {

void BM_BankListPaint(benchmark::State& state)
{
    CListEx list;
    list.InsertColumn(0, "Bank", 165);
    list.InsertColumn(1, "Name", 178);
    list.InsertColumn(2, "Duration", 185);
    for (int i = 0; i < 11; ++i)
        list.InsertItem(i, QString::number(i));
    list.SetItemText(4, 1, "Intro");
    list.resize(529, 478);
    list.show();
    QImage target(list.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        list.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BankListPaint)->Unit(benchmark::kMicrosecond);

void BM_PositionSliderThumbMove(benchmark::State& state)
{
    CWavControlSlider slider;
    slider.SetBitmaps(IDB_POSITION_CHANNEL, IDB_SLIDER_THUMB);
    slider.SetRange(0, 600);
    slider.show();
    QImage target(slider.size(), QImage::Format_ARGB32_Premultiplied);
    int value = 0;
    for (auto _ : state) {
        slider.SetPos(value = (value + 7) % 600);
        slider.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PositionSliderThumbMove)->Unit(benchmark::kMicrosecond);

void BM_LogoPanelPaint(benchmark::State& state)
{
    const QString path = QStringLiteral(TRELLAN_SOURCE_DIR "/res/img/Kelmo_log.png");
    for (auto _ : state) {
        QImage shown = CPng::Compose(path, QSize(271, 234));
        benchmark::DoNotOptimize(shown.constBits());
    }
}
BENCHMARK(BM_LogoPanelPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunOffscreen(argc, argv);
}
