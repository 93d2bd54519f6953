#include "platform/window/window_system.h"

#include "platform/core/app_name.h"
#include "platform/core/message_box.h"
#include "platform/window/input_block.h"
#include "platform/window/internal/gdi_impl.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QSpacerItem>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform {

namespace {

// The check of a display, whose connection to an X server stays open until it ends: an X
// server that resets when its last client leaves (as Xvfb and a fresh session's server do)
// would otherwise reset between the check and the toolkit's own connection, and refuse that.
class DisplayCheck {
public:
    DisplayCheck();
    ~DisplayCheck() {
        if (m_x11)
            xcb_disconnect(m_x11);
    }
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;
    bool Available() const { return m_available; }

private:
    bool m_available = false;
    xcb_connection_t* m_x11 = nullptr;
};

DisplayCheck::DisplayCheck() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0 &&
        std::string(platform).rfind("wayland", 0) != 0) {
        m_available = true;
        return;
    }
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string socket = wayland[0] == '/' ? std::string(wayland)
                                   : runtime         ? std::string(runtime) + "/" + wayland
                                                     : std::string();
        struct stat st {};
        if (!socket.empty() && stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            m_available = true;
            return;
        }
    }
    if (const char* x = std::getenv("DISPLAY"); x && *x) {
        m_x11 = xcb_connect(x, nullptr);
        m_available = m_x11 && !xcb_connection_has_error(m_x11);
    }
}

// While the toolkit starts: a fatal failure (its platform could not connect after all: the
// display went in between) ends the process with the program's own line and status 1, where
// the toolkit would abort with advice about reinstalling.
std::string g_noDisplayText;
QtMessageHandler g_before = nullptr;
void EndWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (g_before)
            g_before(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
        return;
    }
    std::fputs(g_noDisplayText.c_str(), stderr);
    std::fflush(stderr);
    _exit(1);
}

} // namespace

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
        QWidget* owner = QApplication::activeWindow();
        QMessageBox box((type & 0xF0) == MB_ICONSTOP ? QMessageBox::Critical : QMessageBox::NoIcon,
                        QString::fromStdString(ApplicationName()),
                        QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);
        // A box as narrow as a short text leaves its caption no room beside the buttons a
        // window manager puts in the title bar ("ki... a"): as wide as the caption and them.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(
                new QSpacerItem(CaptionRoom(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
        const ModalWindow modal(&box, owner, WindowManagerRuns());
        box.exec();
        box.hide();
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

WindowSystem::WindowSystem(int& argc, char** argv, bool offscreen, const std::string& noDisplayText)
    : m_impl(std::make_unique<Impl>()) {
    if (offscreen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const DisplayCheck display; // held until the toolkit has a connection of its own
    if (!display.Available())
        return;
    PrepareRuntimeFolder();
    g_noDisplayText = noDisplayText;
    // A window handle asked of a window with an owner (to tell the window manager of it) would
    // make every control of the owner a window of the server's too.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    g_before = qInstallMessageHandler(EndWithoutDisplay);
    m_impl->app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_before);
    UseWindowMessageBoxes();
    QApplication::setQuitOnLastWindowClosed(false);
    StoreNoSettings();
}

bool WindowSystem::Started() const {
    return m_impl->app != nullptr;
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
