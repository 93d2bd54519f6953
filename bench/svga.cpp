#include "bench/svga.h"

#include "bench/blit_dlg.h"

using namespace kinetra;

CSvgaTest::CSvgaTest() {
    SetReference(53.0);
}

void CSvgaTest::Run() {
    CBlitDlg dlg;
    Start();
    dlg.DoModal();
    Stop();
    AddResult(500.0 / Elapsed());
}
