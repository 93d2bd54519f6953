// The window system for programs that are not built on the application object: started on
// request, and asked what it is.
#pragma once

#include <memory>
#include <string>

namespace platform {

// True when DISPLAY or WAYLAND_DISPLAY names a display to show windows on.
bool DisplayAvailable();

class WindowSystem {
public:
    // Starts Qt on the display (or, with `offscreen`, on no display at all).
    WindowSystem(int& argc, char** argv, bool offscreen);
    ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    std::string PlatformName() const; // xcb, wayland, offscreen
    double RefreshRate() const;       // of the primary screen in Hz, 0 when unknown

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
