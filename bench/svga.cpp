/*
 * Times a modal dialog from before it opens until it returns, and records 500 / seconds.
 */
#include "bench/svga.h"

#include "bench/catalogue.h"

#include "bench/blit_dlg.h"

using namespace kinetra;

CSvgaTest::CSvgaTest() {
    SetReference(kinetra::InfoOf(kinetra::TestKind::Svga).reference);
}

void CSvgaTest::Run() {
    CBlitDlg dlg;
    Start();
    dlg.DoModal();
    Stop();
    AddResult(500.0 / Elapsed());
}
