// The video test for kinetra-cli, through its module: loaded only when the test is asked for.
#pragma once

#include "bench/measurement.h"
#include "cli/svga/module_interface.h"
#include "platform/linux/machine.h"

#include <memory>
#include <string>

namespace kinetra {

class SvgaLoader {
public:
    SvgaLoader();
    ~SvgaLoader();
    SvgaLoader(const SvgaLoader&) = delete;
    SvgaLoader& operator=(const SvgaLoader&) = delete;

    // Loads the module (only now: a run without the video test maps no window library) and
    // starts the window system; false without a module or a display.
    bool Start(int* argc, char** argv);
    bool Loaded() const { return m_start != nullptr; } // by Start
    std::string Platform() const;                      // "none" until started
    double RefreshRate() const;                        // 0 until started
    double ScaleFactor() const;                        // 0 until started
    double Measure();                                  // REQUIRES: started

private:
    std::unique_ptr<platform::Module> m_module;
    KinetraSvga* m_session = nullptr;
    KinetraSvgaStartFn m_start = nullptr;
    KinetraSvgaPlatformFn m_platform = nullptr;
    KinetraSvgaRefreshRateFn m_refresh = nullptr;
    KinetraSvgaScaleFn m_scale = nullptr;
    KinetraSvgaMeasureFn m_measure = nullptr;
    KinetraSvgaStopFn m_stop = nullptr;
};

// The video test's record on this side: each run is one measurement of the module's.
class CModuleSvgaTest : public CBenchTest {
public:
    explicit CModuleSvgaTest(SvgaLoader& module);
    void Run() override;

private:
    SvgaLoader& m_module;
};

} // namespace kinetra
