// The video test's window: draws the animation in its first paint and then closes itself.
#pragma once

#include "platform/window/cdialog.h"

class CBlitDlg : public CDialog {
public:
    explicit CBlitDlg(CWnd* parent = nullptr);
    ~CBlitDlg() override;

    // Frames drawn by this window so far (500 after its animation).
    int FramesDrawn() const { return m_nFrames; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    // The animation runs once per window: a later paint (an expose before the close message
    // is handled) draws the picture only, so no frame is counted that was not drawn.
    bool m_bAnimated = false;
    int m_nFrames = 0;
};

namespace kinetra {

// Where the 320 x 240 picture's top-left corner goes in a client area of width x height.
struct BlitOrigin {
    int x, y;
};
constexpr BlitOrigin BlitOriginFor(int width, int height) {
    return {width / 2 - 160, height / 2 - 120};
}

} // namespace kinetra
