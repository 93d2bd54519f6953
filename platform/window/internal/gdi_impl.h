// Inside the layer: the Qt objects behind contexts, bitmaps and fonts.
#pragma once

#include "platform/window/gdi.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <memory>

struct BitmapImpl {
    QImage image;
};

struct FontImpl {
    QFont font;
    int cellHeight = 0;
};

struct DCImpl {
    // A window's paint context draws with `painter` on `window`; a memory context into the
    // bitmap selected into it.
    std::unique_ptr<QImage> scratch; // where a paint context outside a paint event draws
    std::unique_ptr<QPainter> painter;
    QPointer<QWidget> window;
    CBitmap* bitmap = nullptr;
    CFont* font = nullptr;
    COLORREF textColour = 0;
    int bkMode = OPAQUE;
    bool memory = false;
};

namespace platform {
// A flush only queues the pixels for the X server: a round trip makes sure it has taken them.
// So the display's work on what was drawn is over before the caller goes on: inside a
// measured interval when a frame is timed, outside it when a test starts next.
void WaitForDisplay();
// Draws `widget` now and waits for the display to have taken it (the program runs no event
// loop between the steps of a pass).
void ShowNow(QWidget* widget);
// Whether what is drawn can be pushed to the display in the middle of a paint, so that each
// frame of a long paint (the video test) reaches the screen on its own: on X11 it can. On
// Wayland the toolkit takes such a flush as the commit of the buffer still being painted and
// then ignores every later commit of it, so the window would never change again; there a
// window's picture reaches the compositor when its paint ends.
bool FlushesWhilePainting();
// Where the window system has the top-left corner of a window's client area on the screen.
QPoint ClientOriginOnScreen(QWidget* widget);
// Whether a window manager runs on the display (on X11, one that says so as EWMH asks).
bool WindowManagerRuns();
// The frame an X11 window manager will put around `widget`'s window, asked of it before the
// window is shown (EWMH's _NET_REQUEST_FRAME_EXTENTS) once for each kind of window, waiting
// for the answer at most `ms` (below 0: an answer known from before only, nothing asked);
// false, and no margins, where no window manager runs or it does not answer.
bool ExpectedFrame(QWidget* widget, int ms, QMargins& frame);
// The same in the server's device pixels, as the window manager says it (the toolkit's are
// these over the window's scale, rounded).
bool ExpectedDeviceFrame(QWidget* widget, int ms, QMargins& frame);
// The centre of a shown window's frame on the screen, in the toolkit's pixels, from the
// server's own record of where it is and the frame its kind has (where none is known, the
// toolkit's idea of its frame).
QPointF FrameCentreOnScreen(QWidget* widget);
// Tells an X11 window manager that `widget`'s window has a title bar and can be moved, and
// nothing else: no menu, no buttons (the toolkit says which buttons a window has, but of a
// window with none it says nothing). Some window managers keep their buttons anyway.
void AskForTitleOnly(QWidget* widget);
// Asks for `widget`'s window, not yet shown, to have no entry in a task bar (EWMH's
// _NET_WM_STATE_SKIP_TASKBAR), as a tool window has none.
void AskForNoTaskbarEntry(QWidget* widget);

// Asks for `widget` to be the active window once it has drawn itself, not as it is shown (a
// window manager answers an activation by drawing both windows' frames anew, which would share
// the display with the window's first picture). Where no window manager runs, nobody else
// gives a new window the keyboard.
void ActivateAfterFirstPaint(QWidget* widget);

// The cell height the font finder settled on, and its family, for tests.
QFont FontForCellHeight(const QString& face, int cellHeight);
} // namespace platform
