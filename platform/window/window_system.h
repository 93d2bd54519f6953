// The window system: started where a display can be reached, and asked what it is.
#pragma once

#include <memory>
#include <string>

namespace platform {

// Before the toolkit starts: where XDG_RUNTIME_DIR is unset, names a folder that already is
// this user's own private one (/run/user/<uid>, else a home folder of mode 0700), so that the
// toolkit, which asks for that folder at start-up, creates none of its own in /tmp. Leaves
// the environment as it is where no such folder exists.
void PrepareRuntimeFolder();

// Makes the window system's own settings (of the file dialogs) go nowhere. Needs Qt running.
void StoreNoSettings();

// Message boxes as modal windows from now on (the toolkit's application must exist).
void UseWindowMessageBoxes();

class WindowSystem {
public:
    // Starts Qt on the display (or, with `offscreen`, on no display at all) where one can be
    // reached: the Wayland socket that WAYLAND_DISPLAY names exists, or the X server that
    // DISPLAY names accepts a connection, or QT_QPA_PLATFORM names a platform of its own.
    // Where none can, Qt is not started (Started() is false); where Qt still cannot connect,
    // the process ends with `noDisplayText` on standard error and status 1.
    WindowSystem(int& argc, char** argv, bool offscreen, const std::string& noDisplayText);
    ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    bool Started() const;
    std::string PlatformName() const; // xcb, wayland, offscreen
    double RefreshRate() const;       // of the primary screen in Hz, 0 when unknown
    double ScaleFactor() const;       // of the primary screen: device pixels per pixel

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
