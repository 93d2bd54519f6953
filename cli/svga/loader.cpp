#include "cli/svga/loader.h"

#include "bench/catalogue.h"
#include "platform/core/perf_counter.h"

namespace kinetra {

namespace {
template <class Fn> Fn Lookup(const platform::Module& module, const char* name) {
    return reinterpret_cast<Fn>(module.Symbol(name));
}
} // namespace

SvgaLoader::SvgaLoader() = default;

SvgaLoader::~SvgaLoader() {
    if (m_session)
        m_stop(m_session);
}

bool SvgaLoader::Start(int* argc, char** argv) {
    if (!m_module) {
        // In the library folder once installed; beside the program in the build tree.
        m_module = std::make_unique<platform::Module>("kinetra-svga.so", KINETRA_MODULE_FROM_BIN);
        const platform::Module& m = *m_module;
        m_platform = Lookup<KinetraSvgaPlatformFn>(m, "KinetraSvgaPlatform");
        m_refresh = Lookup<KinetraSvgaRefreshRateFn>(m, "KinetraSvgaRefreshRate");
        m_scale = Lookup<KinetraSvgaScaleFn>(m, "KinetraSvgaScale");
        m_measure = Lookup<KinetraSvgaMeasureFn>(m, "KinetraSvgaMeasure");
        m_stop = Lookup<KinetraSvgaStopFn>(m, "KinetraSvgaStop");
        if (m_platform && m_refresh && m_measure && m_stop)
            m_start = Lookup<KinetraSvgaStartFn>(m, "KinetraSvgaStart");
    }
    return m_start && (m_session = m_start(argc, argv)) != nullptr;
}

std::string SvgaLoader::Platform() const {
    return m_session ? m_platform(m_session) : "none";
}

double SvgaLoader::RefreshRate() const {
    return m_session ? m_refresh(m_session) : 0.0;
}

double SvgaLoader::ScaleFactor() const {
    return m_session && m_scale ? m_scale(m_session) : 0.0;
}

double SvgaLoader::Measure() {
    return m_measure(m_session);
}

CModuleSvgaTest::CModuleSvgaTest(SvgaLoader& module) : m_module(module) {
    SetReference(InfoOf(TestKind::Svga).reference);
}

void CModuleSvgaTest::Run() {
    const double fps = m_module.Measure();
    // The module timed the window's 500 frames itself: the interval they took, as this
    // record's counter reads, so that a series' measured time grows by it as by any run's.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    m_liStart.QuadPart = 0;
    m_liStop.QuadPart =
        fps > 0 ? std::int64_t(500.0 / fps * double(frequency.QuadPart)) : std::int64_t(0);
    AddResult(fps);
}

} // namespace kinetra
