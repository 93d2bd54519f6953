/*
 * Keeps one QApplication behind a private Impl and answers the display questions through Qt's
 * static functions, which need that object alive; DisplayAvailable works before it, from the
 * environment alone.
 */
#include "platform/window_system.h"

#include "platform/cwinapp.h"

#include <QApplication>
#include <QScreen>

#include <cstdlib>

namespace platform {

bool DisplayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

struct WindowSystem::Impl {
    std::unique_ptr<QApplication> app;
};

WindowSystem::WindowSystem(int& argc, char** argv, bool offscreen)
    : m_impl(std::make_unique<Impl>()) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that.
    if (offscreen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    m_impl->app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    StoreNoSettings();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
WindowSystem::~WindowSystem() = default;

std::string WindowSystem::PlatformName() const {
    return QGuiApplication::platformName().toStdString();
}

double WindowSystem::RefreshRate() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->refreshRate() : 0.0;
}

} // namespace platform
