#include "bench/blit_dlg.h"

#include "platform/core/heap.h"
#include "platform/window/gdi.h"
#include "res/resource.h"

using namespace kinetra;

namespace {
constexpr int kFrames = 500;
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 240;
} // namespace

BEGIN_MESSAGE_MAP(CBlitDlg, CDialog)
ON_WM_PAINT()
END_MESSAGE_MAP()

// Its life is what the video test times: what placing it asks of a window manager is asked
// before that.
CBlitDlg::CBlitDlg(CWnd* parent) : CDialog(IDD_BLIT, parent) {
    AskFrameAhead();
}

CBlitDlg::~CBlitDlg() = default;

void CBlitDlg::DoDataExchange(CDataExchange*) {}

void CBlitDlg::OnPaint() {
    // Each frame is on the display before the next is drawn: the frames are what is timed.
    ShowEachCopyAtOnce();
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    // A client rectangle starts at 0, so right and bottom are its size: 640 x 480 puts the picture
    // at 160, 120.
    const BlitOrigin at = BlitOriginFor(client.right, client.bottom);

    CDC dcMem;
    const BOOL haveDC = dcMem.CreateCompatibleDC(&dc);
    CBitmap picture;
    const BOOL havePicture = picture.LoadBitmap(IDB_TEST_PICTURE);
    // Zeroed so that a picture that failed to load gives a size of 0, not a random one.
    BITMAP bm{};
    picture.GetObject(sizeof bm, &bm);
    const DWORD bytes = DWORD(bm.bmHeight) * DWORD(bm.bmWidthBytes);
    auto* buffer = static_cast<BYTE*>(haveDC && havePicture ? HeapAlloc(bytes) : nullptr);

    if (buffer && !m_bAnimated) {
        // Set before drawing, so a paint arriving during the animation cannot start a second one.
        m_bAnimated = true;
        CBitmap* old = dcMem.SelectObject(&picture);
        picture.GetBitmapBits(bytes, buffer);
        for (int i = 0; i < kFrames; ++i) {
            dc.BitBlt(at.x, at.y, kPictureWidth, kPictureHeight, &dcMem, 0, 0, SRCCOPY);
            ++m_nFrames;
            for (DWORD b = 0; b < bytes; ++b)
                buffer[b] = BYTE(~buffer[b]);
            picture.SetBitmapBits(bytes, buffer);
        }
        // The picture must be out of the DC before DeleteObject below, since a selected bitmap
        // cannot be deleted.
        dcMem.SelectObject(old);
    } else if (havePicture && haveDC) {
        CBitmap* old = dcMem.SelectObject(&picture);
        dc.BitBlt(at.x, at.y, kPictureWidth, kPictureHeight, &dcMem, 0, 0, SRCCOPY);
        dcMem.SelectObject(old);
    }
    HeapFree(buffer);
    picture.DeleteObject();

    // Whatever could or could not be drawn, the window closes itself: the measurement ends
    // only when it has.
    PostMessage(WM_CLOSE, 0, 0);
    dcMem.DeleteDC();
}
