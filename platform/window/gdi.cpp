// Drawing on Qt: QImage bitmaps in the screen's format, QPainter contexts, exact cell fonts.
#include "platform/window/internal/gdi_impl.h"

#include "platform/core/resources.h"
#include "platform/window/internal/dialog_widget.h"
#include "platform/window/internal/handles.h"

#include <QBackingStore>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <map>
#include <utility>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// What the memory context holds before a bitmap is selected, and the paint context's font.
CBitmap& StockBitmap() {
    static CBitmap stock;
    return stock;
}
CFont& StockFont() {
    static CFont stock;
    return stock;
}

QImage::Format ScreenFormat() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int depth = screen ? screen->depth() : 32;
    if (depth <= 8)
        return QImage::Format_Indexed8;
    if (depth <= 16)
        return QImage::Format_RGB16;
    return QImage::Format_RGB32;
}

QPainter* PainterOf(DCImpl* dc) {
    if (!dc)
        return nullptr;
    return dc->painter.get();
}

// The connection to the X server, and its screen's root window in `root`, when the toolkit
// runs on X11; nullptr elsewhere.
xcb_connection_t* X11(xcb_window_t* root = nullptr) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    const xcb_setup_t* setup = c ? xcb_get_setup(c) : nullptr;
    if (!setup)
        return nullptr;
    if (root)
        *root = xcb_setup_roots_iterator(setup).data->root;
    return c;
}

} // namespace

namespace platform {

QFont FindFontForCellHeight(const QString& face, int cellHeight);

void WaitForDisplay() {
    if (xcb_connection_t* c = X11())
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

namespace {

// A length or point of the X server's, in device pixels, in the toolkit's logical ones.
int Logical(const QWidget* widget, int devicePixels) {
    return int(std::lround(devicePixels / widget->devicePixelRatioF()));
}
QPoint Logical(const QWidget* widget, QPoint devicePixels) {
    return {Logical(widget, devicePixels.x()), Logical(widget, devicePixels.y())};
}

// Where the X server has the top-left corner of `widget`'s client area, in its own (device)
// pixels; false without an X server or an answer.
bool DeviceOriginOnScreen(QWidget* widget, QPoint& origin) {
    xcb_window_t root = 0;
    xcb_connection_t* c = X11(&root);
    if (!c)
        return false;
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(widget->winId()), root, 0, 0), nullptr);
    if (!at)
        return false;
    origin = QPoint(at->dst_x, at->dst_y);
    std::free(at);
    return true;
}

} // namespace

QPoint ClientOriginOnScreen(QWidget* widget) {
    // The server's pixels are the device's: the toolkit's coordinates are those over its
    // scale (one screen, whose corner is at 0, 0 in both).
    QPoint origin;
    return DeviceOriginOnScreen(widget, origin) ? Logical(widget, origin)
                                                : widget->mapToGlobal(QPoint());
}

namespace {

// An atom the server knows by `name`; none where nobody has made it yet. Asked once a
// connection and name: the windows the tests show ask for the same few, and each question is
// a round trip to the server.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    static std::map<std::pair<xcb_connection_t*, std::string>, xcb_atom_t> known;
    const auto key = std::make_pair(c, std::string(name));
    if (const auto at = known.find(key); at != known.end())
        return at->second;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (a != XCB_ATOM_NONE) // one not made yet may be made later
        known[key] = a;
    return a;
}

// The window `of` names in its _NET_SUPPORTING_WM_CHECK property; 0 when it has none (or is
// no window: the server's error is taken and dropped).
xcb_window_t CheckWindowOf(xcb_connection_t* c, xcb_window_t of, xcb_atom_t check) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* property =
        xcb_get_property_reply(c, xcb_get_property(c, 0, of, check, XCB_ATOM_WINDOW, 0, 1), &error);
    const xcb_window_t window =
        property && xcb_get_property_value_length(property) == int(sizeof(xcb_window_t))
            ? *static_cast<const xcb_window_t*>(xcb_get_property_value(property))
            : 0;
    std::free(property);
    std::free(error);
    return window;
}

// The window an EWMH window manager names as its own (_NET_SUPPORTING_WM_CHECK); 0 when none
// runs. A new window manager has a new one. The root window's property outlives a window
// manager that ended (the server keeps it until it resets), so it counts, as the EWMH says,
// only where the window it names exists and names itself in the same property.
xcb_window_t ManagerWindow(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return 0;
    const xcb_window_t window = CheckWindowOf(c, root, check);
    return window != 0 && CheckWindowOf(c, window, check) == window ? window : 0;
}

} // namespace

bool WindowManagerRuns() {
    xcb_window_t root = 0;
    xcb_connection_t* c = X11(&root);
    return c && ManagerWindow(c, root) != 0;
}

namespace {

// Whether the window manager lists `atom` in _NET_SUPPORTED.
bool Supported(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
    const xcb_atom_t supported = Atom(c, "_NET_SUPPORTED");
    if (supported == XCB_ATOM_NONE || atom == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t* list = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (list) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list));
        const int n = xcb_get_property_value_length(list) / int(sizeof(xcb_atom_t));
        found = std::find(atoms, atoms + n, atom) != atoms + n;
    }
    std::free(list);
    return found;
}

} // namespace

bool ExpectedFrame(QWidget* widget, int ms, QMargins& frame) {
    QMargins device;
    const bool known = ExpectedDeviceFrame(widget, ms, device);
    frame = QMargins(Logical(widget, device.left()), Logical(widget, device.top()),
                     Logical(widget, device.right()), Logical(widget, device.bottom()));
    return known;
}

QPointF FrameCentreOnScreen(QWidget* widget) {
    const qreal ratio = widget->devicePixelRatioF();
    QMargins device;
    QPoint at;
    if (!ExpectedDeviceFrame(widget, -1, device) || !DeviceOriginOnScreen(widget, at))
        return QRectF(widget->frameGeometry()).center();
    // The frame in the server's pixels, its centre in the toolkit's: rounded by nobody.
    const QRectF frame(at.x() - device.left(), at.y() - device.top(),
                       widget->width() * ratio + device.left() + device.right(),
                       widget->height() * ratio + device.top() + device.bottom());
    return frame.center() / ratio;
}

bool ExpectedDeviceFrame(QWidget* widget, int ms, QMargins& frame) {
    frame = {};
    xcb_window_t root = 0;
    xcb_connection_t* c = X11(&root);
    const xcb_window_t managerWindow = c ? ManagerWindow(c, root) : 0;
    if (managerWindow == 0)
        return false;
    // A window manager frames every window of a kind alike: asked once a kind, while it runs.
    static std::map<std::pair<xcb_window_t, int>, QMargins> answers;
    const std::pair<xcb_window_t, int> kind{managerWindow, int(widget->windowFlags())};
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (const auto known = answers.find(kind); known != answers.end()) {
        frame = known->second;
        return true;
    }
    if (ms < 0)
        return false;
    if (extents == XCB_ATOM_NONE || !Supported(c, root, request))
        return false;
    const auto window = xcb_window_t(widget->winId()); // made now, not yet mapped
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = window;
    ask.type = request;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    // The answer is a property the window manager sets on the window: looked for until it is
    // there, at most `ms`.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        const bool answered = p && xcb_get_property_value_length(p) == 4 * 4;
        if (answered) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(p));
            // The property is left, right, top, bottom.
            frame = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
            answers[kind] = frame;
        }
        std::free(p);
        if (answered || waited.elapsed() >= ms)
            return answered;
        QThread::usleep(100);
    }
}

void AskForTitleOnly(QWidget* widget) {
    xcb_connection_t* c = X11();
    const xcb_atom_t hints = c ? Atom(c, "_MOTIF_WM_HINTS") : xcb_atom_t(XCB_ATOM_NONE);
    if (hints == XCB_ATOM_NONE)
        return;
    // Motif's hints: which functions and decorations the window wants (flags), moving only,
    // and a border with a title bar, without a menu or buttons.
    enum : uint32_t { kFunctions = 1, kDecorations = 2, kMove = 4, kBorder = 2, kTitle = 8 };
    const uint32_t value[5] = {kFunctions | kDecorations, kMove, kBorder | kTitle, 0, 0};
    const auto window = xcb_window_t(widget->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, hints, hints, 32, 5, value);
}

void AskForNoTaskbarEntry(QWidget* widget) {
    xcb_connection_t* c = X11();
    const xcb_atom_t state = c ? Atom(c, "_NET_WM_STATE") : xcb_atom_t(XCB_ATOM_NONE);
    const xcb_atom_t skip = c ? Atom(c, "_NET_WM_STATE_SKIP_TASKBAR") : xcb_atom_t(XCB_ATOM_NONE);
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    // The state a window is mapped with; the toolkit adds its own to it as it shows the window.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, xcb_window_t(widget->winId()), state,
                        XCB_ATOM_ATOM, 32, 1, &skip);
}

// Asks for `widget` to be the active window once it has drawn itself, not as it is shown: a
// window manager answers an activation by drawing both windows' frames anew, which would
// share the display with the window's first picture (the video test draws all its frames in
// that one), and the window takes no input before it is drawn anyway.
void ActivateAfterFirstPaint(QWidget* widget) {
    class Activator : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                auto* w = static_cast<QWidget*>(watched);
                QTimer::singleShot(0, w, [w] { w->activateWindow(); });
                w->removeEventFilter(this);
                deleteLater();
            }
            return false;
        }
    };
    widget->installEventFilter(new Activator(widget));
}

bool FlushesWhilePainting() {
    static const bool flushes = !QGuiApplication::platformName().startsWith("wayland");
    return flushes;
}

void ShowNow(QWidget* widget) {
    if (!widget->isVisible())
        return; // not on the display: it is drawn when it is shown
    widget->repaint();
    WaitForDisplay();
}

QFont FontForCellHeight(const QString& face, int cellHeight) {
    // Found once per face and height: the search measures up to a few dozen sizes.
    static std::map<std::pair<QString, int>, QFont> found;
    const auto key = std::make_pair(face, cellHeight);
    if (const auto at = found.find(key); at != found.end())
        return at->second;
    return found[key] = FindFontForCellHeight(face, cellHeight);
}

QFont FindFontForCellHeight(const QString& face, int cellHeight) {
    // The face as fontconfig matches it; when no pixel size gives exactly that cell height,
    // a metric-compatible face that can.
    const QStringList candidates = {face, QStringLiteral("Liberation Serif"),
                                    QStringLiteral("DejaVu Serif")};
    for (const QString& family : candidates) {
        QFont font(family);
        font.setStyleStrategy(QFont::PreferDefault);
        for (int pixels = cellHeight; pixels >= 1; --pixels) {
            font.setPixelSize(pixels);
            const QFontMetrics metrics(font);
            if (metrics.ascent() + metrics.descent() == cellHeight)
                return font;
            if (metrics.ascent() + metrics.descent() < cellHeight)
                break;
        }
    }
    QFont font(face);
    font.setPixelSize(std::max(1, cellHeight * 4 / 5));
    return font;
}

} // namespace platform

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() {
    DeleteObject();
}

BOOL CBitmap::LoadBitmap(UINT id) {
    DeleteObject();
    QImage image(QString::fromStdString(platform::BitmapResourcePath(id)));
    if (image.isNull())
        return FALSE;
    // Device-dependent: the pixel bytes are the display's own format from here on.
    const QImage::Format format = ScreenFormat();
    if (image.format() != format)
        image = image.convertToFormat(format);
    m_impl = new BitmapImpl{std::move(image)};
    return TRUE;
}

BOOL CBitmap::DeleteObject() {
    if (!m_impl)
        return FALSE;
    delete m_impl;
    m_impl = nullptr;
    return TRUE;
}

int CBitmap::GetObject(int bytes, void* object) const {
    if (!m_impl || bytes < int(sizeof(BITMAP)) || !object)
        return 0;
    const QImage& image = m_impl->image;
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = image.width();
    bm.bmHeight = image.height();
    bm.bmWidthBytes = LONG(image.bytesPerLine());
    bm.bmPlanes = 1;
    bm.bmBitsPixel = WORD(image.depth());
    bm.bmBits = nullptr;
    std::memcpy(object, &bm, sizeof bm);
    return int(sizeof bm);
}

LONG CBitmap::GetBitmapBits(DWORD bytes, void* bits) const {
    if (!m_impl)
        return 0;
    const QImage& image = m_impl->image; // const: no copy of the pixels is made
    const std::size_t n = std::min<std::size_t>(bytes, std::size_t(image.sizeInBytes()));
    std::memcpy(bits, image.constBits(), n);
    return LONG(n);
}

LONG CBitmap::SetBitmapBits(DWORD bytes, const void* bits) {
    if (!m_impl)
        return 0;
    QImage& image = m_impl->image;
    const std::size_t n = std::min<std::size_t>(bytes, std::size_t(image.sizeInBytes()));
    std::memcpy(image.bits(), bits, n); // the only reference: bits() does not copy
    return LONG(n);
}

CFont::CFont() = default;
CFont::~CFont() {
    DeleteObject();
}

BOOL CFont::CreateFont(int height, int /*width*/, int /*escapement*/, int /*orientation*/,
                       int weight, BYTE italic, BYTE underline, BYTE strikeOut, BYTE /*charSet*/,
                       BYTE, BYTE, BYTE, BYTE, LPCSTR face) {
    DeleteObject();
    const int cell = height > 0 ? height : (height < 0 ? -height * 8 / 7 : 16);
    QFont font = platform::FontForCellHeight(QString::fromLocal8Bit(face ? face : ""), cell);
    if (weight >= 700)
        font.setBold(true);
    font.setItalic(italic != 0);
    font.setUnderline(underline != 0);
    font.setStrikeOut(strikeOut != 0);
    m_impl = new FontImpl{font, cell};
    return TRUE;
}

BOOL CFont::DeleteObject() {
    if (!m_impl)
        return FALSE;
    delete m_impl;
    m_impl = nullptr;
    return TRUE;
}

CDC::CDC() = default;
CDC::~CDC() {
    DeleteDC();
}

BOOL CDC::CreateCompatibleDC(CDC*) {
    DeleteDC();
    m_hDC = new DCImpl;
    m_hDC->memory = true;
    m_hDC->bitmap = &StockBitmap();
    m_hDC->font = &StockFont();
    return TRUE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC)
        return FALSE;
    delete m_hDC;
    m_hDC = nullptr;
    return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    if (!m_hDC || !bitmap)
        return nullptr;
    CBitmap* old = m_hDC->bitmap;
    m_hDC->bitmap = bitmap;
    return old;
}

CFont* CDC::SelectObject(CFont* font) {
    if (!m_hDC || !font)
        return nullptr;
    CFont* old = m_hDC->font;
    m_hDC->font = font;
    return old;
}

int CDC::SetBkMode(int mode) {
    if (!m_hDC)
        return 0;
    const int old = m_hDC->bkMode;
    m_hDC->bkMode = mode;
    return old;
}

COLORREF CDC::SetTextColor(COLORREF colour) {
    if (!m_hDC)
        return 0;
    const COLORREF old = m_hDC->textColour;
    m_hDC->textColour = colour;
    return old;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource,
                 DWORD /*rop: SRCCOPY*/) {
    QPainter* painter = PainterOf(m_hDC);
    if (!painter || !source || !source->m_hDC || !source->m_hDC->bitmap ||
        !source->m_hDC->bitmap->impl())
        return FALSE;
    const QImage& image = source->m_hDC->bitmap->impl()->image;
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(QPoint(x, y), image, QRect(xSource, ySource, width, height));
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // In a window that shows each copy at once, a copy is on the display now, as when drawing
    // went straight to the screen: push the rectangle from the backing store to the window
    // system.
    QWidget* window = m_hDC->window;
    const auto* dialog = dynamic_cast<const platform::DialogWidget*>(window);
    if (dialog && dialog->ShowsEachCopy() && !m_hDC->scratch && platform::FlushesWhilePainting()) {
        if (QBackingStore* store = window->backingStore(); store && window->windowHandle()) {
            const QRect target = QRect(x, y, width, height) & window->rect();
            if (!target.isEmpty())
                store->flush(QRegion(target.translated(window->mapTo(window->window(), QPoint()))),
                             window->windowHandle());
            platform::WaitForDisplay();
        }
    }
    return TRUE;
}

BOOL CDC::TextOut(int x, int y, LPCSTR text, int length) {
    QPainter* painter = PainterOf(m_hDC);
    if (!painter || !text)
        return FALSE;
    const QString s = QString::fromLocal8Bit(text, length);
    QFont font = painter->font();
    if (m_hDC->font && m_hDC->font->impl())
        font = m_hDC->font->impl()->font;
    painter->setFont(font);
    const QFontMetrics metrics(font);
    if (m_hDC->bkMode == OPAQUE)
        painter->fillRect(QRect(x, y, metrics.horizontalAdvance(s), metrics.height()), Qt::white);
    painter->setPen(ToQColor(m_hDC->textColour));
    painter->drawText(QPoint(x, y + metrics.ascent()), s);
    return TRUE;
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
    QPainter* painter = PainterOf(m_hDC);
    if (!painter)
        return;
    // The rectangle from (x, y) to (x + cx, y + cy), right and bottom excluded, normalised
    // when an extent is negative.
    const int left = std::min(x, x + cx), right = std::max(x, x + cx);
    const int top = std::min(y, y + cy), bottom = std::max(y, y + cy);
    if (right > left && bottom > top)
        painter->fillRect(QRect(left, top, right - left, bottom - top), ToQColor(colour));
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    QPainter* painter = PainterOf(m_hDC);
    if (!painter || !icon)
        return FALSE;
    painter->drawPixmap(x, y, icon->big);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_pWnd(wnd) {
    m_hDC = new DCImpl;
    m_hDC->font = &StockFont();
    auto* widget = platform::DialogOf(wnd);
    if (widget && widget->CurrentPaint()) {
        m_hDC->window = widget;
        m_hDC->painter = std::make_unique<QPainter>(widget);
        // The first paint of a window starts with its background erased on screen, as the
        // window system does before the program draws: a window that draws for a long time
        // in it (the video test) shows its own background around what it draws, not what
        // was under it.
        QBackingStore* store = widget->backingStore();
        if (widget->TakeFirstPaint() && widget->ShowsEachCopy() && store &&
            widget->windowHandle() && platform::FlushesWhilePainting()) {
            store->flush(widget->CurrentPaint()->region(), widget->windowHandle());
            platform::WaitForDisplay();
        }
    } else {
        // Not inside a paint message: nothing needs painting, draw nowhere.
        m_hDC->scratch = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
        m_hDC->painter = std::make_unique<QPainter>(m_hDC->scratch.get());
        m_hDC->window = widget;
    }
    m_hDC->painter->setRenderHint(QPainter::Antialiasing, false);
    m_hDC->painter->setFont(widget ? widget->font() : QFont());
}

CPaintDC::~CPaintDC() {
    if (m_hDC && m_hDC->painter)
        m_hDC->painter->end();
}
