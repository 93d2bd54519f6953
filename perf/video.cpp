// The video test's frames per second against, in the same run, a minimal Qt program doing the
// same per-frame work with no layer in between (copy to the window, push it to the X server
// and wait for it, invert every byte, write the bytes back), and against x11perf's image puts
// scaled to the same pixel count. Run it on an X server; QT_XCB_NO_MITSHM=1 measures the
// path without shared memory. On a Wayland compositor it compares the drawing of the frames,
// which is what the test measures there.
#include "app/bench_app.h"
#include "bench/svga.h"
#include "perf/stats.h"

#include <QApplication>
#include <QBackingStore>
#include <QDialog>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kinetra;

CBenchApp theApp;

namespace {

class MinimalBlit : public QDialog {
public:
    MinimalBlit() {
        setFixedSize(350, 271);
        picture = QImage(":/kinetra/bitmap/138.bmp").convertToFormat(QImage::Format_RGB32);
    }
    void paintEvent(QPaintEvent*) override {
        if (done)
            return;
        done = true;
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QPoint at(width() / 2 - 160, height() / 2 - 120);
        std::vector<unsigned char> buffer(std::size_t(picture.sizeInBytes()));
        std::memcpy(buffer.data(), picture.constBits(), buffer.size());
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        for (int i = 0; i < 500; ++i) {
            p.drawImage(at, picture);
            // On Wayland a frame reaches the compositor when the paint ends, as in the test.
            if (x11) {
                backingStore()->flush(QRegion(QRect(at, picture.size())), windowHandle());
                std::free(xcb_get_input_focus_reply(
                    x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
            }
            for (auto& b : buffer)
                b = static_cast<unsigned char>(~b);
            std::memcpy(picture.bits(), buffer.data(), buffer.size());
        }
        QTimer::singleShot(0, this, [this] { done2 = true; });
    }
    QImage picture;
    bool done = false, done2 = false;
};

double MinimalFps() {
    const double seconds = TimeIndependently([] {
        MinimalBlit w;
        w.show();
        QEventLoop loop;
        while (!w.done2)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    });
    return 500.0 / seconds;
}

// x11perf's rate for 500 x 500 images, as frames of 320 x 240 per second.
double X11perf(const char* test) {
    const std::string cmd = std::string("x11perf -repeat 2 -time 2 -") + test +
                            " 2>/dev/null | grep -E 'reps|trep' | tail -1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return 0;
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    if (!got)
        return 0;
    const char* open = std::strchr(line, '(');
    if (!open)
        return 0;
    return std::atof(open + 1) * (500.0 * 500.0) / (320.0 * 240.0);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    theApp.Enable3dControlsStatic();
    const int runs = 11;
    std::vector<double> own, minimal;
    for (int i = 0; i < runs; ++i) {
        CSvgaTest t;
        t.Run();
        own.push_back(t.Average());
        minimal.push_back(MinimalFps());
    }
    std::printf("platform %s, MIT-SHM %s\n", qPrintable(QGuiApplication::platformName()),
                qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM") ? "off" : "on");
    PrintHeader();
    const Summary a = Summarise(own), b = Summarise(minimal);
    PrintRow("Svga test's own (FPS)", a);
    PrintRow("minimal Qt program (FPS)", b);
    std::printf("%-28s %12.4f  (target: within 10 %%)\n", "  ratio own / minimal",
                a.median / b.median);
    for (const char* test : {"shmput500", "putimage500"}) {
        const double fps = X11perf(test);
        if (fps > 0)
            std::printf("%-28s %12.1f  ratio own / it %.4f\n",
                        (std::string("x11perf -") + test + " (FPS)").c_str(), fps, a.median / fps);
    }
    return 0;
}
