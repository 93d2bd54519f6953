/*
 * Wraps the video test and the window system it draws through in one heap session, handed out by
 * KinetraSvgaStart, taken by each other function without a null check, and freed by
 * KinetraSvgaStop.
 */
#include "cli/svga/module_interface.h"

#include "bench/svga.h"
#include "platform/window/window_system.h"
#include "res/resource.h"

#include <cmath>
#include <memory>
#include <string>

using namespace kinetra;

struct KinetraSvga {
    // Declared before test, so it is destroyed after it: the window system outlives the test.
    std::unique_ptr<platform::WindowSystem> windows;
    std::string platformName;
    CSvgaTest test;
};

extern "C" __attribute__((visibility("default"))) KinetraSvga* KinetraSvgaStart(int* argc,
                                                                                char** argv) {
    RegisterKinetraResources();
    auto session = std::make_unique<KinetraSvga>();
    session->windows = std::make_unique<platform::WindowSystem>(
        *argc, argv, false, "kinetra-cli: the display could not be opened\n");
    // On this return the unique_ptr frees the session, so the caller has nothing to stop.
    if (!session->windows->Started())
        return nullptr;
    session->platformName = session->windows->PlatformName();
    return session.release();
}

extern "C" __attribute__((visibility("default"))) const char*
KinetraSvgaPlatform(const KinetraSvga* session) {
    // The pointer is into the session's own string: it is valid only until KinetraSvgaStop.
    return session->platformName.c_str();
}

extern "C" __attribute__((visibility("default"))) double
KinetraSvgaRefreshRate(const KinetraSvga* session) {
    return session->windows->RefreshRate();
}

extern "C" __attribute__((visibility("default"))) double
KinetraSvgaScale(const KinetraSvga* session) {
    return session->windows->ScaleFactor();
}

extern "C" __attribute__((visibility("default"))) double KinetraSvgaMeasure(KinetraSvga* session) {
    // One measurement of a fresh record: its single result is the figure.
    session->test.Reset();
    session->test.Run();
    return session->test.Average();
}

extern "C" __attribute__((visibility("default"))) void KinetraSvgaStop(KinetraSvga* session) {
    // Pairs with the release() in KinetraSvgaStart; a null session is harmless here.
    delete session;
}
