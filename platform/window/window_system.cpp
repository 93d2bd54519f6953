#include "platform/window/window_system.h"

#include "platform/core/app_name.h"
#include "platform/core/message_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QSpacerItem>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform {

bool DisplayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0 &&
        std::string(platform).rfind("wayland", 0) != 0)
        return true;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string socket = wayland[0] == '/' ? std::string(wayland)
                                   : runtime         ? std::string(runtime) + "/" + wayland
                                                     : std::string();
        struct stat st {};
        if (!socket.empty() && stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return true;
    }
    if (const char* x = std::getenv("DISPLAY"); x && *x) {
        xcb_connection_t* c = xcb_connect(x, nullptr);
        const bool up = c && !xcb_connection_has_error(c);
        if (c)
            xcb_disconnect(c);
        return up;
    }
    return false;
}

void PrepareRuntimeFolder() {
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set)
        return;
    const char* home = std::getenv("HOME");
    for (const std::string& folder :
         {"/run/user/" + std::to_string(geteuid()), std::string(home ? home : "")}) {
        struct stat st {};
        if (!folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == geteuid() && (st.st_mode & 0777) == 0700) {
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
            return;
        }
    }
}

namespace {

// The width a window's title bar takes for `window`'s caption, the window's icon and three
// buttons (each about as wide as the bar is high), in the bold face window managers use.
int CaptionRoom(const QWidget& window) {
    QFont bold = window.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int bar = metrics.height() + 8;
    return metrics.horizontalAdvance(window.windowTitle()) + 5 * bar + 2 * metrics.height();
}

class WindowMessageBoxes : public MessageBoxes {
public:
    int Show(const std::string& text, UINT type) override {
        QMessageBox box((type & 0xF0) == MB_ICONSTOP ? QMessageBox::Critical : QMessageBox::NoIcon,
                        QString::fromStdString(ApplicationName()),
                        QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        // A box as narrow as a short text leaves its caption no room beside the buttons a
        // window manager puts in the title bar ("ki... a"): as wide as the caption and them.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(
                new QSpacerItem(CaptionRoom(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
        box.exec();
        return IDOK_RESULT;
    }
};
} // namespace

void UseWindowMessageBoxes() {
    static WindowMessageBoxes boxes;
    SetMessageBoxes(&boxes);
}

struct WindowSystem::Impl {
    std::unique_ptr<QApplication> app;
};

void StoreNoSettings() {
    // The program stores nothing but the files the user saves: Qt's own settings (the file
    // dialog's history and layout) go to a place that cannot be written.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null/kinetra"));
}

WindowSystem::WindowSystem(int& argc, char** argv, bool offscreen)
    : m_impl(std::make_unique<Impl>()) {
    if (offscreen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareRuntimeFolder();
    m_impl->app = std::make_unique<QApplication>(argc, argv);
    UseWindowMessageBoxes();
    QApplication::setQuitOnLastWindowClosed(false);
    StoreNoSettings();
}

WindowSystem::~WindowSystem() = default;

std::string WindowSystem::PlatformName() const {
    return QGuiApplication::platformName().toStdString();
}

double WindowSystem::ScaleFactor() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

double WindowSystem::RefreshRate() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->refreshRate() : 0.0;
}

} // namespace platform
