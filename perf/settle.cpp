// How long the main window takes to settle, from its creation to its picture on the display
// (created, shown, exposed, painted, and the display server through with it), against a bare
// Qt dialog with the same controls in the same places, made and shown the same way. Taken in
// turns, 41 times each; on a real display (an X server: Xvfb will do).
#include "app/bench_app.h"
#include "app/bench_dlg.h"
#include "perf/stats.h"
#include "platform/window/testing.h"
#include "res/resource.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include <functional>
#include <memory>

using namespace kinetra;

CBenchApp theApp;

namespace {

// Until the window is exposed and every paint it asked for is done, and the display has it.
void Settle(QWidget* window) {
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    platform::testing::WaitForDisplay();
}

// What a bare copy of a window is made from: its size, title and each control's kind, text,
// place and font.
struct Blueprint {
    QSize size;
    QString title;
    struct Control {
        QString kind, text;
        QRect geometry;
        QFont font;
    };
    std::vector<Control> controls;
};

Blueprint BlueprintOf(const QWidget* model) {
    Blueprint b{model->size(), model->windowTitle(), {}};
    for (const QObject* child : model->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (!w || !w->isVisibleTo(model))
            continue;
        QString kind = "widget", text;
        if (const auto* p = qobject_cast<const QPushButton*>(w))
            kind = "button", text = p->text();
        else if (const auto* c = qobject_cast<const QCheckBox*>(w))
            kind = "check", text = c->text();
        else if (const auto* g = qobject_cast<const QGroupBox*>(w))
            kind = "group", text = g->title();
        else if (const auto* e = qobject_cast<const QLineEdit*>(w))
            kind = "edit", text = e->text();
        else if (const auto* l = qobject_cast<const QLabel*>(w))
            kind = "label", text = l->text();
        b.controls.push_back({kind, text, w->geometry(), w->font()});
    }
    return b;
}

// A plain Qt dialog with a plain widget of each control: what the main window is without its
// own drawing and without the framework.
std::unique_ptr<QDialog> Bare(const Blueprint& b) {
    auto bare = std::make_unique<QDialog>();
    bare->setFixedSize(b.size);
    bare->setWindowTitle(b.title);
    for (const Blueprint::Control& c : b.controls) {
        QWidget* copy = c.kind == "button"  ? new QPushButton(c.text, bare.get())
                        : c.kind == "check" ? new QCheckBox(c.text, bare.get())
                        : c.kind == "group" ? new QGroupBox(c.text, bare.get())
                        : c.kind == "edit"  ? new QLineEdit(c.text, bare.get())
                        : c.kind == "label" ? static_cast<QWidget*>(new QLabel(c.text, bare.get()))
                                            : new QWidget(bare.get());
        copy->setGeometry(c.geometry);
        copy->setFont(c.font);
    }
    return bare;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    theApp.Enable3dControlsStatic();

    Blueprint blueprint;
    {
        CBenchDlg model;
        model.Create(IDD_BENCH_DIALOG);
        blueprint = BlueprintOf(platform::testing::WidgetOf(model));
        model.DestroyWindow();
    }
    std::vector<double> mainMs, bareMs, mainMadeMs, bareMadeMs;
    for (int r = 0; r < 41; ++r) {
        QElapsedTimer timer;
        timer.start();
        {
            CBenchDlg dlg;
            theApp.m_pMainWnd = &dlg;
            dlg.Create(IDD_BENCH_DIALOG);
            mainMadeMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            QWidget* window = platform::testing::WidgetOf(dlg);
            window->show();
            Settle(window);
            mainMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            dlg.DestroyWindow();
            theApp.m_pMainWnd = nullptr;
        }
        QApplication::processEvents();
        timer.restart();
        {
            std::unique_ptr<QDialog> bare = Bare(blueprint);
            bareMadeMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            bare->show();
            Settle(bare.get());
            bareMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        QApplication::processEvents();
    }
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    PrintHeader();
    const Summary m = Summarise(mainMs), b = Summarise(bareMs);
    PrintRow("main window settled (ms)", m);
    PrintRow("bare dialog settled (ms)", b);
    PrintRow("  of which made (main)", Summarise(mainMadeMs));
    PrintRow("  of which made (bare)", Summarise(bareMadeMs));
    std::printf("%-28s %12.2f   (goal: at most 1.10)\n", "  ratio main / bare",
                m.median / b.median);
    return 0;
}
