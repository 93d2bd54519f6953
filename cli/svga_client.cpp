/*
 * Finds the video module's entry points by name on construction, then measures through the one
 * session that Start opens. Until then the platform, refresh rate and scale calls return fixed
 * fallbacks. The test at the end turns each measurement into one result.
 */
#include "cli/svga_client.h"

namespace kinetra {

namespace {
template <class Fn> Fn Lookup(const platform::Module& module, const char* name) {
    return reinterpret_cast<Fn>(module.Symbol(name));
}
} // namespace

// Beside the program in the build tree; in the library folder once installed.
SvgaModule::SvgaModule() : m_module("kinetra-svga.so", KINETRA_MODULE_FROM_BIN) {
    m_platform = Lookup<KinetraSvgaPlatformFn>(m_module, "KinetraSvgaPlatform");
    m_refresh = Lookup<KinetraSvgaRefreshRateFn>(m_module, "KinetraSvgaRefreshRate");
    m_scale = Lookup<KinetraSvgaScaleFn>(m_module, "KinetraSvgaScale");
    m_measure = Lookup<KinetraSvgaMeasureFn>(m_module, "KinetraSvgaMeasure");
    m_stop = Lookup<KinetraSvgaStopFn>(m_module, "KinetraSvgaStop");
    // Looked up last, so a non-null m_start vouches for these four; m_scale may be missing, and
    // ScaleFactor checks it itself.
    if (m_platform && m_refresh && m_measure && m_stop)
        m_start = Lookup<KinetraSvgaStartFn>(m_module, "KinetraSvgaStart");
}

SvgaModule::~SvgaModule() {
    // Runs before the members are destroyed, so the session ends while m_module still exists.
    if (m_session)
        m_stop(m_session);
}

bool SvgaModule::Start(int* argc, char** argv) {
    return m_start && (m_session = m_start(argc, argv)) != nullptr;
}

std::string SvgaModule::Platform() const {
    return m_session ? m_platform(m_session) : "none";
}

double SvgaModule::RefreshRate() const {
    return m_session ? m_refresh(m_session) : 0.0;
}

double SvgaModule::ScaleFactor() const {
    return m_session && m_scale ? m_scale(m_session) : 0.0;
}

double SvgaModule::Measure() {
    // Has no fallback: Start must have returned true.
    return m_measure(m_session);
}

CModuleSvgaTest::CModuleSvgaTest(SvgaModule& module) : m_module(module) {
    SetReference(53.0);
}

void CModuleSvgaTest::Run() {
    AddResult(m_module.Measure());
}

} // namespace kinetra
