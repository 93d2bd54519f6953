// The cost of one full repaint of the results chart and of one pass with no test selected
// (the run cycle's own overhead: the progress window and its six steps), against a bare Qt
// widget of the same size repainted in the same run.
#include "app/bench_app.h"
#include "app/bench_dlg.h"
#include "perf/stats.h"
#include "platform/window/testing.h"
#include "res/resource.h"

#include <QApplication>
#include <QWidget>

using namespace kinetra;

CBenchApp theApp;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    theApp.Enable3dControlsStatic();
    CBenchDlg dlg;
    theApp.m_pMainWnd = &dlg;
    dlg.Create(IDD_BENCH_DIALOG);
    QWidget* chart = platform::testing::WidgetOf(dlg);
    QWidget bare;
    bare.setFixedSize(chart->size());
    bare.setAutoFillBackground(true);
    bare.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();

    std::vector<double> chartMs, bareMs, passMs;
    for (int r = 0; r < 31; ++r) {
        constexpr int kRepaints = 20;
        chartMs.push_back(TimeIndependently([&] {
                              for (int i = 0; i < kRepaints; ++i)
                                  chart->repaint();
                          }) *
                          1000 / kRepaints);
        bareMs.push_back(TimeIndependently([&] {
                             for (int i = 0; i < kRepaints; ++i)
                                 bare.repaint();
                         }) *
                         1000 / kRepaints);
        passMs.push_back(TimeIndependently([&] { dlg.RunSelectedTests(); }) * 1000);
        QApplication::processEvents();
    }
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    PrintHeader();
    const Summary c = Summarise(chartMs), b = Summarise(bareMs), p = Summarise(passMs);
    PrintRow("chart repaint (ms)", c);
    PrintRow("bare widget repaint (ms)", b);
    PrintRow("empty pass (ms)", p);
    std::printf("%-28s %12.2f\n", "  ratio chart / bare", c.median / b.median);
    std::printf("%-28s %12.2f\n", "  ratio empty pass / bare", p.median / b.median);
    dlg.DestroyWindow();
    return 0;
}
