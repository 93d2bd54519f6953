// CDialog on QDialog: windows and controls from templates, modal loops, the system menu.
#include "platform/window/cdialog.h"

#include "platform/core/resources.h"
#include "platform/window/input_block.h"
#include "platform/window/internal/dialog_widget.h"
#include "platform/window/internal/gdi_impl.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTimer>

#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QShortcutEvent>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QToolTip>
#include <QValidator>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <cstdlib>
#include <functional>

namespace platform {
namespace {

using platform::BaseUnits;
using platform::DialogUnitsToPixelsX;
using platform::DialogUnitsToPixelsY;

// Typed letters appear in upper case (the edit style ES_UPPERCASE).
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

QRect DialogRect(short x, short y, short cx, short cy, BaseUnits u) {
    return {DialogUnitsToPixelsX(x, u), DialogUnitsToPixelsY(y, u), DialogUnitsToPixelsX(cx, u),
            DialogUnitsToPixelsY(cy, u)};
}

QFont TemplateFont(const DialogTemplate& t) {
    QFont font;
    const QString face = QString::fromLatin1(t.fontFace ? t.fontFace : "");
    // The templates' faces are not on Linux: a close match of the same kind and size.
    if (face.contains("Times", Qt::CaseInsensitive))
        font.setFamilies({"Liberation Serif", "Times New Roman", "Nimbus Roman", "serif"});
    else
        font.setFamilies({"Liberation Sans", "DejaVu Sans", "sans-serif"});
    // Points at 96 DPI, as the templates' base units assume.
    font.setPixelSize(MulDiv(t.pointSize, 96, 72));
    return font;
}

} // namespace

BaseUnits BaseUnitsOf(const DialogTemplate& t) {
    const QString face = QString::fromLatin1(t.fontFace ? t.fontFace : "");
    if (face.isEmpty() || (face == "MS Sans Serif" && t.pointSize == 8))
        return platform::kSystemBaseUnits;
    const QFontMetrics metrics(TemplateFont(t));
    return platform::BaseUnitsFromFont(metrics.horizontalAdvance(QStringLiteral(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                                       metrics.ascent() + metrics.descent());
}

namespace {

void SendCommand(QWidget* dialog, int id) {
    if (HWND h = FindHandle(dialog); h && h->wnd)
        Dispatch(h->wnd, WM_COMMAND, WPARAM(UINT(id) & 0xFFFF), 0);
}

// A group box whose etched frame is filled in whole pixels of the window, as the window's own
// drawing is: at a fractional scale the style's lines round otherwise and can cover the last
// pixel of what the window draws up to the frame (a full bar of the chart).
class GroupFrame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const QRect frame =
            style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
        const QRect label =
            style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        // Etched: a dark outline, and a light line inside it at the top and left and outside it
        // at the bottom and right.
        const int x1 = frame.left(), y1 = frame.top(), x2 = frame.right(), y2 = frame.bottom();
        const int w = frame.width(), h = frame.height();
        painter.save();
        if (!title().isEmpty()) // the frame stops at the caption
            painter.setClipRegion(QRegion(rect()).subtracted(label));
        const QColor dark = palette().color(QPalette::Dark);
        const QColor light = palette().color(QPalette::Light);
        painter.fillRect(x1, y1, w - 1, 1, dark);
        painter.fillRect(x1, y1, 1, h - 1, dark);
        painter.fillRect(x2 - 1, y1, 1, h - 1, dark);
        painter.fillRect(x1, y2 - 1, w - 1, 1, dark);
        painter.fillRect(x1 + 1, y1 + 1, w - 3, 1, light);
        painter.fillRect(x1 + 1, y1 + 2, 1, h - 4, light);
        painter.fillRect(x1, y2, w, 1, light);
        painter.fillRect(x2, y1, 1, h - 1, light);
        painter.restore();
        option.subControls = QStyle::SC_GroupBoxLabel;
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
    }
};

// The dynamic property that marks the template's default push button (BS_DEFPUSHBUTTON).
constexpr char kDefaultPushButton[] = "kinetraDefaultPushButton";

QWidget* CreateControl(const ControlTemplate& c, QWidget* dialog, QButtonGroup*& radios,
                       BaseUnits units) {
    QWidget* w = nullptr;
    const QString text = QString::fromLocal8Bit(c.text ? c.text : "");
    const int id = c.id;
    auto command = [dialog, id] { SendCommand(dialog, id); };
    switch (c.kind) {
    case ControlKind::PushButton: {
        auto* b = new QPushButton(text, dialog);
        b->setAutoDefault(false);
        b->setDefault(false);
        // The template's default button: framed as such while no other button has the focus.
        b->setProperty(kDefaultPushButton, (c.style & BS_DEFPUSHBUTTON) != 0);
        QObject::connect(b, &QPushButton::clicked, dialog, command);
        w = b;
        break;
    }
    case ControlKind::CheckBox: {
        auto* b = new QCheckBox(text, dialog);
        QObject::connect(b, &QCheckBox::clicked, dialog, command);
        w = b;
        break;
    }
    case ControlKind::RadioButton: {
        QAbstractButton* b;
        if (c.style & BS_PUSHLIKE) {
            auto* p = new QPushButton(text, dialog);
            p->setAutoDefault(false);
            p->setCheckable(true);
            b = p;
        } else {
            b = new QRadioButton(text, dialog);
        }
        // Automatic radio buttons of one group exclude each other.
        if (!radios || (c.style & WS_GROUP)) {
            radios = new QButtonGroup(dialog);
            radios->setExclusive(true);
        }
        radios->addButton(b);
        QObject::connect(b, &QAbstractButton::clicked, dialog, command);
        w = b;
        break;
    }
    case ControlKind::Edit: {
        auto* e = new QLineEdit(text, dialog);
        if (c.style & ES_UPPERCASE)
            e->setValidator(new UpperCaseValidator(e));
        w = e;
        break;
    }
    case ControlKind::GroupBox: {
        auto* g = new GroupFrame(text, dialog);
        // A frame only: clicks reach the controls inside it.
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = g;
        break;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(dialog);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setWordWrap(c.cy > 12);
        l->setText(text);
        w = l;
        break;
    }
    case ControlKind::Icon: {
        auto* l = new QLabel(dialog);
        if (HICON icon = AfxLoadIcon(UINT(c.resource)))
            l->setPixmap(icon->big);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = l;
        break;
    }
    case ControlKind::Bitmap: {
        auto* l = new QLabel(dialog);
        l->setPixmap(QPixmap(QString::fromStdString(BitmapResourcePath(UINT(c.resource)))));
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (c.style & SS_SUNKEN) {
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            l->setLineWidth(1);
        }
        w = l;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* p = new QProgressBar(dialog);
        p->setTextVisible(false);
        p->setRange(0, 100);
        p->setValue(0);
        w = p;
        break;
    }
    }
    QRect r = DialogRect(c.x, c.y, c.cx, c.cy, units);
    if (c.kind == ControlKind::Icon || c.kind == ControlKind::Bitmap)
        r.setSize(w->sizeHint().expandedTo(QSize(1, 1))); // pictures size themselves
    w->setGeometry(r);
    if (c.style & WS_DISABLED)
        w->setEnabled(false);
    const bool focusable = c.kind != ControlKind::GroupBox && c.kind != ControlKind::Static &&
                           c.kind != ControlKind::Icon && c.kind != ControlKind::Bitmap &&
                           c.kind != ControlKind::ProgressBar;
    w->setFocusPolicy(!focusable               ? Qt::NoFocus
                      : (c.style & WS_TABSTOP) ? Qt::StrongFocus
                                               : Qt::ClickFocus);
    HandleOf(w, c.id);
    return w;
}

} // namespace

void MoveByKeyboard(QWidget* window) {
    class Mover : public QObject {
    public:
        explicit Mover(QWidget* w) : QObject(w), m_window(w), m_from(w->pos()) {
            qApp->installEventFilter(this);
            w->grabKeyboard();
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            const QEvent::Type t = event->type();
            if (t == QEvent::MouseButtonPress) {
                End();
                return false;
            }
            if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride)
                return false;
            if (t != QEvent::KeyPress)
                return true;
            constexpr int kStep = 8;
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Left:
                m_window->move(m_window->pos() + QPoint(-kStep, 0));
                break;
            case Qt::Key_Right:
                m_window->move(m_window->pos() + QPoint(kStep, 0));
                break;
            case Qt::Key_Up:
                m_window->move(m_window->pos() + QPoint(0, -kStep));
                break;
            case Qt::Key_Down:
                m_window->move(m_window->pos() + QPoint(0, kStep));
                break;
            case Qt::Key_Escape:
                m_window->move(m_from);
                End();
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                End();
                break;
            default:
                break;
            }
            return true;
        }

    private:
        void End() {
            qApp->removeEventFilter(this);
            m_window->releaseKeyboard();
            deleteLater();
        }
        QWidget* m_window;
        QPoint m_from;
    };
    new Mover(window);
}

SystemMenu::SystemMenu(QWidget* window) : m_window(window), m_menu(new QMenu(window)) {
    // A window that can be minimised has the whole menu, what a fixed window of its size
    // cannot do greyed; one that cannot, only what it can do.
    const bool minimises = window->windowFlags() & Qt::WindowMinimizeButtonHint;
    QAction* restore = minimises ? Add(QStringLiteral("&Restore"), SC_RESTORE) : nullptr;
    Add(QStringLiteral("&Move"), SC_MOVE);
    if (minimises) {
        Add(QStringLiteral("&Size"), SC_SIZE)->setEnabled(false);
        Add(QStringLiteral("Mi&nimize"), SC_MINIMIZE);
        Add(QStringLiteral("Ma&ximize"), SC_MAXIMIZE)->setEnabled(false);
        // Restored is what it is whenever the menu can be seen, but as an icon.
        QObject::connect(m_menu, &QMenu::aboutToShow, window,
                         [window, restore] { restore->setEnabled(window->isMinimized()); });
        restore->setEnabled(false);
    }
    m_menu->addSeparator();
    Add(QStringLiteral("&Close\tAlt+F4"), SC_CLOSE);
}

QAction* SystemMenu::Add(const QString& text, UINT id) {
    QWidget* window = m_window;
    QAction* a = m_menu->addAction(text);
    a->setData(id);
    QObject::connect(a, &QAction::triggered, window, [window, id] {
        if (HWND h = FindHandle(window); h && h->wnd)
            Dispatch(h->wnd, WM_SYSCOMMAND, id, 0);
    });
    return a;
}

BOOL SystemMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text) {
    if (flags & MF_SEPARATOR)
        m_menu->addSeparator();
    else
        Add(QString::fromLocal8Bit(text ? text : ""), UINT(id));
    return TRUE;
}

int SystemMenu::GetMenuItemCount() const {
    return int(m_menu->actions().size());
}

DialogWidget::DialogWidget(CWnd* wnd, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_wnd(wnd) {
    InstallAccessibility();
    setAutoFillBackground(true);
    setModal(false);
    // Alt+Space is the window's, whatever control has the focus: a shortcut is looked for
    // before the key reaches the control (a push button would take the space as a press).
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, this,
            [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
}

DialogWidget::~DialogWidget() = default;

SystemMenu* DialogWidget::Menu() {
    if (!m_systemMenu)
        m_systemMenu = std::make_unique<SystemMenu>(this);
    return m_systemMenu.get();
}

void DialogWidget::ShowSystemMenu(const QPoint& globalPos) {
    if (windowFlags() & Qt::WindowSystemMenuHint)
        Menu()->menu()->popup(globalPos);
}

void DialogWidget::SetTimer(UINT_PTR id, int ms) {
    KillTimer(id);
    m_timers[id] = {startTimer(ms, Qt::PreciseTimer), ms};
}

bool DialogWidget::KillTimer(UINT_PTR id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    killTimer(it->second.qtId);
    m_timers.erase(it);
    return true;
}

int DialogWidget::TimerInterval(UINT_PTR id) const {
    auto it = m_timers.find(id);
    return it == m_timers.end() ? -1 : it->second.ms;
}

void DialogWidget::SetIcons(HICON big, HICON small) {
    m_bigIcon = big;
    m_smallIcon = small;
    QIcon icon;
    if (big)
        icon.addPixmap(big->big);
    if (small)
        for (const QSize& s : small->icon.availableSizes())
            icon.addPixmap(small->icon.pixmap(s));
    setWindowIcon(icon);
}

void DialogWidget::SetAreaToolTip(const QRect& area, const QString& text) {
    std::erase_if(m_areaToolTips, [&](const auto& t) { return t.first == area; });
    if (!text.isEmpty())
        m_areaToolTips.emplace_back(area, text);
}

void DialogWidget::SetAccessibleArea(const QRect& area, const QString& name, const QString& value) {
    std::erase_if(m_accessibleAreas, [&](const AccessibleArea& a) { return a.rect == area; });
    if (!name.isEmpty())
        m_accessibleAreas.push_back({area, name, value});
}

namespace {

// One area of a window's picture, as a screen reader sees it: a piece of text with a name
// and a value, in the window's accessible tree beside its controls.
class AccessibleAreaItem : public QAccessibleInterface {
public:
    AccessibleAreaItem(DialogWidget* window, int index) : m_window(window), m_index(index) {}
    bool isValid() const override {
        return m_window && m_index < int(m_window->AccessibleAreas().size());
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(m_window.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        const auto& area = m_window->AccessibleAreas()[std::size_t(m_index)];
        return t == QAccessible::Name    ? area.name
               : t == QAccessible::Value ? area.value
                                         : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = m_window->AccessibleAreas()[std::size_t(m_index)].rect;
        return QRect(m_window->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<DialogWidget> m_window;
    int m_index;
};

// The window with its controls first, then the areas of its picture.
class AccessibleDialog : public QAccessibleWidget {
public:
    explicit AccessibleDialog(DialogWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    int childCount() const override {
        return QAccessibleWidget::childCount() + int(Dialog()->AccessibleAreas().size());
    }
    QAccessibleInterface* child(int index) const override {
        const int controls = QAccessibleWidget::childCount();
        if (index < controls)
            return QAccessibleWidget::child(index);
        if (index - controls >= int(Dialog()->AccessibleAreas().size()))
            return nullptr;
        auto*& item = m_items[index - controls];
        if (!item) {
            item = new AccessibleAreaItem(Dialog(), index - controls);
            QAccessible::registerAccessibleInterface(item);
        }
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [i, item] : m_items)
            if (item == child)
                return QAccessibleWidget::childCount() + i;
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    DialogWidget* Dialog() const { return static_cast<DialogWidget*>(widget()); }
    mutable std::map<int, AccessibleAreaItem*> m_items; // owned by the accessibility cache
};

// A button of a window's, as assistive technology works it: its press and its toggle are the
// user's click, which tells the window (BN_CLICKED) as a click with the mouse does. The
// toolkit's own toggle only flips the state, so the Run button could not start a pass.
class AccessibleButton : public QAccessibleWidget {
public:
    explicit AccessibleButton(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::Button) {}
    // Asked each time: a push-like radio button becomes checkable after it is made.
    QAccessible::Role role() const override {
        return qobject_cast<QRadioButton*>(Button()) ? QAccessible::RadioButton
               : Button()->isCheckable()             ? QAccessible::CheckBox
                                                     : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && Button()->accessibleName().isEmpty()) {
            // The label without its mnemonic marks: "&&" is an ampersand, "&R" is R.
            QString name;
            const QString label = Button()->text();
            for (qsizetype i = 0; i < label.size(); ++i) {
                if (label[i] != '&')
                    name += label[i];
                else if (i + 1 < label.size() && label[i + 1] == '&')
                    name += label[++i];
            }
            return name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = Button()->isCheckable();
        s.checked = Button()->isChecked();
        s.pressed = Button()->isDown();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = {Button()->isCheckable() ? toggleAction() : pressAction()};
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction() || action == toggleAction()) {
            // From the event loop, as a click arrives: the caller's request returns at once,
            // not after the pass or the dialog the click starts.
            if (widget()->isEnabled())
                QMetaObject::invokeMethod(Button(), &QAbstractButton::click, Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        const QKeySequence key = QKeySequence::mnemonic(Button()->text());
        if ((action == pressAction() || action == toggleAction()) && !key.isEmpty())
            return {key.toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* AccessibleFactory(const QString&, QObject* object) {
    if (auto* dialog = qobject_cast<QDialog*>(object))
        if (auto* ours = dynamic_cast<DialogWidget*>(dialog))
            return new AccessibleDialog(ours);
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        if (dynamic_cast<DialogWidget*>(button->parentWidget()))
            return new AccessibleButton(button);
    return nullptr;
}

} // namespace

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&AccessibleFactory);
        return true;
    }();
    (void)installed;
}

bool DialogWidget::ShowAreaToolTip(const QHelpEvent* help) {
    const QPoint at = mapFromGlobal(help->globalPos());
    for (const auto& [area, text] : m_areaToolTips) {
        if (area.contains(at)) {
            QToolTip::showText(help->globalPos(), text, this, area);
            return true;
        }
    }
    return false;
}

bool DialogWidget::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && ShowAreaToolTip(static_cast<QHelpEvent*>(event)))
        return true;
    return QDialog::event(event);
}

void DialogWidget::SetToolTipSource(QWidget* control, std::function<std::string()> source) {
    m_toolTipSources[control] = std::move(source);
    if (QAccessible::isActive()) // read by the screen reader as the control's description
        control->setToolTip(QString::fromLocal8Bit(m_toolTipSources[control]().c_str()));
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event) {
    // The default button's frame, as the keyboard finds it: on the push button that has the
    // focus (Enter presses it), else on the template's default button.
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        auto* focused = qobject_cast<QPushButton*>(watched);
        if (focused && focused->isCheckable())
            focused = nullptr;
        for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            if (!b->isCheckable())
                b->setDefault(focused ? b == focused
                                      : b->property(platform::kDefaultPushButton).toBool());
    }
    // A button's mnemonic clicks it now, as a click of the mouse does: the toolkit would show
    // it pressed for a moment first, and keys typed meanwhile (Escape) would be taken before
    // the click they follow.
    if (event->type() == QEvent::Shortcut)
        if (auto* button = qobject_cast<QAbstractButton*>(watched);
            button && button->isEnabled() && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
            if (button->focusPolicy() & Qt::TabFocus)
                button->setFocus(Qt::ShortcutFocusReason);
            button->click();
            return true;
        }
    if (event->type() == QEvent::ToolTip)
        if (const auto at = m_toolTipSources.find(watched);
            at != m_toolTipSources.end() && at->second)
            static_cast<QWidget*>(watched)->setToolTip(
                QString::fromLocal8Bit(at->second().c_str()));
    // A control that covers an area with a tip of the window's (the chart lies inside a group
    // box) asks the window first: the pointer rests on the window's picture, not the frame.
    if (event->type() == QEvent::ToolTip && ShowAreaToolTip(static_cast<QHelpEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void DialogWidget::changeEvent(QEvent* event) {
    // Minimised and restored, a window is painted anew as a whole: what was painted while it
    // was an icon (the icon, in the lines a pass invalidated) must not stay in its client area.
    if (event->type() == QEvent::WindowStateChange &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() ^ windowState()) &
            Qt::WindowMinimized)
        update();
    QDialog::changeEvent(event);
}

namespace {

// A client edge: the shadow's grey and the light's white outside, the dark shadow and the
// face inside, the light falling from the top left.
void PaintSunkenEdge(QPainter& painter, const QPalette& p, const QRect& r) {
    const auto frame = [&](const QRect& at, const QColor& topLeft, const QColor& bottomRight) {
        painter.fillRect(at.left(), at.top(), at.width() - 1, 1, topLeft);
        painter.fillRect(at.left(), at.top(), 1, at.height() - 1, topLeft);
        painter.fillRect(at.left(), at.bottom(), at.width(), 1, bottomRight);
        painter.fillRect(at.right(), at.top(), 1, at.height(), bottomRight);
    };
    frame(r, p.color(QPalette::Dark), p.color(QPalette::Light));
    frame(r.adjusted(1, 1, -1, -1), p.color(QPalette::Shadow), p.color(QPalette::Button));
}

// A control's client edge, drawn by a widget of its own: it takes no input and covers only
// the edge's two pixels of what is under it.
class ControlEdge : public QWidget {
public:
    ControlEdge(QWidget* parent, const QRect& outer) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(outer);
        setMask(QRegion(rect()).subtracted(QRegion(
            rect().marginsRemoved(QMargins(platform::kClientEdge, platform::kClientEdge,
                                           platform::kClientEdge, platform::kClientEdge)))));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PaintSunkenEdge(painter, palette(), rect());
    }
};

} // namespace

void DialogWidget::AddControlEdge(QWidget* control) {
    auto* edge = new ControlEdge(this, control->geometry());
    control->setGeometry(
        control->geometry().marginsRemoved(QMargins(platform::kClientEdge, platform::kClientEdge,
                                                    platform::kClientEdge, platform::kClientEdge)));
    edge->stackUnder(control);
}

void DialogWidget::paintEvent(QPaintEvent* event) {
    QPaintEvent* saved = m_currentPaint;
    m_currentPaint = event;
    Dispatch(m_wnd, WM_PAINT);
    m_currentPaint = saved;
    if (m_sunkenEdges.empty())
        return;
    QPainter painter(this);
    for (const QRect& r : m_sunkenEdges)
        PaintSunkenEdge(painter, palette(), r);
}

void DialogWidget::timerEvent(QTimerEvent* event) {
    for (auto& [id, timer] : m_timers) {
        if (timer.qtId == event->timerId()) {
            // Qt delivers no timer whose own handler is still running, so an expiry inside a
            // message loop that the handler opens would be lost. The window's timers expire
            // there too (the window decides what an expiry then means): re-armed as a fresh Qt
            // timer before the handler runs, the next expiry comes one period from now,
            // wherever the program then is.
            killTimer(timer.qtId);
            timer.qtId = startTimer(timer.ms, Qt::PreciseTimer);
            const UINT_PTR fired = id;
            Dispatch(m_wnd, WM_TIMER, fired, 0);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    // The close box: the window decides (a dialog takes it as Cancel).
    event->ignore();
    Dispatch(m_wnd, WM_CLOSE);
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
    const bool plain = !(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier));
    switch (event->key()) {
    case Qt::Key_Escape:
        if (plain) {
            SendCommand(this, IDCANCEL);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (plain) {
            // On a push button Enter presses it; anywhere else it is the dialog's OK.
            auto* button = qobject_cast<QPushButton*>(focusWidget());
            if (button && !button->isCheckable())
                button->click();
            else
                SendCommand(this, IDOK);
            return;
        }
        break;
    case Qt::Key_F1:
        SendCommand(this, ID_HELP);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* event) {
    QWidget* child = childAt(event->pos());
    if (!child || qobject_cast<QGroupBox*>(child))
        ShowSystemMenu(event->globalPos());
}

} // namespace platform

using platform::DialogWidget;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    DestroyWindow();
}

namespace {

// A centred window is centred as a whole, frame and all, as its user sees it. It is placed
// before the window manager has framed it, and window managers read a placement each in their
// own way, so once it is on screen, framed, it is moved by what its frame's centre is off,
// until it is within a pixel (a few steps at most; nothing where there is no frame).
// Runs the event loop, user input aside, until `done` or for at most `ms` milliseconds;
// whether `done`.
bool ProcessEventsUntil(const std::function<bool()>& done, qint64 ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    return done();
}

// The window system shows the window, or there is no window to wait for.
bool Exposed(const QWidget* widget) {
    return !widget->windowHandle() || widget->windowHandle()->isExposed();
}

void CentreFrameOnScreen(QWidget* widget) {
    // Only an X11 window manager frames it, and maybe only after it is exposed (elsewhere the
    // compositor places windows itself, and nothing is waited for).
    if (!platform::WindowManagerRuns())
        return;
    QElapsedTimer waited;
    waited.start();
    ProcessEventsUntil([widget] { return Exposed(widget); }, 1000);
    ProcessEventsUntil(
        [widget] {
            return !widget->windowHandle() || !widget->windowHandle()->frameMargins().isNull();
        },
        1000 - waited.elapsed());
    for (int step = 0; step < 3; ++step) {
        const QWindow* window = widget->windowHandle();
        if (!window || !widget->screen() || window->frameMargins().isNull())
            return;
        // Where the window system has the frame, which the toolkit's own idea of it may miss
        // by the title bar.
        const QMargins m = window->frameMargins();
        const QRect frame(platform::ClientOriginOnScreen(widget) - QPoint(m.left(), m.top()),
                          widget->size().grownBy(m));
        // Centred, within the work area (a frame larger than it at its top).
        const QRect area = widget->screen()->availableGeometry();
        QRect target(QPoint(), frame.size());
        target.moveCenter(area.center());
        target.moveTo(
            std::max(std::min(target.left(), area.right() + 1 - target.width()), area.left()),
            std::max(std::min(target.top(), area.bottom() + 1 - target.height()), area.top()));
        const QPoint off = target.topLeft() - frame.topLeft();
        if (std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1)
            return;
        // The window manager's answer is the window where it was moved to: waited for, at
        // most 200 ms, not for a fixed time.
        const QPoint before = platform::ClientOriginOnScreen(widget);
        widget->move(widget->pos() + off);
        ProcessEventsUntil(
            [widget, before] { return platform::ClientOriginOnScreen(widget) != before; }, 200);
    }
}

} // namespace

namespace {

// The kind of window a template makes, as the toolkit is asked for it.
Qt::WindowFlags FlagsOf(const DialogTemplate& t, bool owned) {
    Qt::WindowFlags flags = (t.exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool
                            : owned                        ? Qt::Dialog
                                                           : Qt::Window;
    flags |= Qt::CustomizeWindowHint;
    if ((t.style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

// The client area's size a template gives, in pixels of its font's units.
QSize SizeOf(const DialogTemplate& t) {
    const platform::BaseUnits units = platform::BaseUnitsOf(t);
    return {platform::DialogUnitsToPixelsX(t.cx, units),
            platform::DialogUnitsToPixelsY(t.cy, units)};
}

// What the window manager is told of a window before it is mapped, of which its frame follows:
// its kind, whether it can be resized (a window manager gives a fixed one no handle to) and
// the decorations it asks for.
void AskForFrameKind(QWidget* widget, const DialogTemplate& t) {
    if ((t.style & WS_CAPTION) == WS_CAPTION && !(t.style & WS_SYSMENU))
        platform::AskForTitleOnly(widget);
    if (t.exStyle & WS_EX_TOOLWINDOW)
        platform::AskForNoTaskbarEntry(widget);
}

// The window `self` is shown over, if any: windows created without a parent are owned by the
// main window.
QWidget* OwnerWidget(const CWnd* self, CWnd* parent) {
    CWnd* owner = parent ? parent : platform::ApplicationMainWindow();
    return owner && owner != self ? platform::WidgetOf(owner->m_hWnd) : nullptr;
}

} // namespace

void CDialog::AskFrameAhead() {
    const DialogTemplate* t = platform::FindDialogTemplate(m_nIDTemplate);
    m_bFrameAsked = true;
    if (!t || !platform::WindowManagerRuns())
        return;
    // A window of the same kind, size and owner, never mapped: the window manager frames
    // every one alike.
    QWidget* owner = OwnerWidget(this, m_pParentWnd);
    QWidget stand(owner, FlagsOf(*t, owner != nullptr));
    stand.setFixedSize(SizeOf(*t));
    AskForFrameKind(&stand, *t);
    QMargins frame;
    platform::ExpectedFrame(&stand, 100, frame);
}

BOOL CDialog::CreateFromTemplate(CWnd* parent, bool modal) {
    const DialogTemplate* t = platform::FindDialogTemplate(m_nIDTemplate);
    if (!t || m_hWnd)
        return FALSE;
    QWidget* ownerWidget = OwnerWidget(this, parent);
    auto* widget = new DialogWidget(this, ownerWidget, FlagsOf(*t, ownerWidget != nullptr));
    widget->setWindowTitle(QString::fromLocal8Bit(t->caption ? t->caption : ""));
    widget->setFont(platform::TemplateFont(*t));
    const platform::BaseUnits units = platform::BaseUnitsOf(*t);
    // A client edge lies around the client area: the window is that much larger, its
    // controls that much further in.
    const int edge = (t->exStyle & WS_EX_CLIENTEDGE) ? platform::kClientEdge : 0;
    const QSize size = SizeOf(*t).grownBy(QMargins(edge, edge, edge, edge));
    widget->setFixedSize(size);
    if (edge)
        widget->AddSunkenEdge(QRect(QPoint(0, 0), size));

    QPoint position;
    m_bCentred = (t->style & DS_CENTER) != 0;
    const QRect screen = widget->screen() ? widget->screen()->availableGeometry() : QRect();
    // A centred window is centred frame and all, and placed so before it is first shown (a
    // window that draws as it is shown, the video test's, is drawn where it stays): the frame
    // the window manager will give it is asked of it now.
    const bool centred = (t->style & DS_CENTER) || (modal && ownerWidget);
    QMargins device; // the frame, in the server's pixels
    // Known, the frame needs no second look once the window is up.
    m_bManaged = platform::WindowManagerRuns();
    // Told before the frame is asked for: the frame follows from them.
    if (m_bManaged)
        AskForFrameKind(widget, *t);
    // Asked ahead, the answer is known or is not coming: nothing is asked or waited for now.
    // A window placed in its owner's client area is placed frame and all too.
    m_bPlaced = !(centred || ownerWidget) || !m_bManaged ||
                platform::ExpectedDeviceFrame(widget, m_bFrameAsked ? -1 : 100, device) ||
                m_bFrameAsked;
    // The frame in the toolkit's pixels, unrounded (at a scale of 1.5 a frame of 1, 21, 1, 1
    // is 0.67, 14, 0.67, 0.67 of them): the place is rounded once, at the end.
    const qreal ratio = widget->devicePixelRatioF();
    const QPointF frameCorner(device.left() / ratio, device.top() / ratio);
    const QSizeF framed(size.width() + (device.left() + device.right()) / ratio,
                        size.height() + (device.top() + device.bottom()) / ratio);
    // A window not yet shown is moved by its client area's corner, which the frame's top-left
    // part lies before.
    // A window the window manager has told its frame is moved by its client area's corner;
    // one told nothing yet (its frame known from another window of its kind), by its frame's.
    const QPointF moveBy = m_bFrameAsked ? frameCorner : QPointF();
    // A centred frame, kept within the screen's work area: one larger than it has its title
    // bar at the top (at a scale of 2 a frame of 771 pixels on a screen of 768).
    const auto centredAt = [&](QPointF centre) {
        const QPointF corner = centre - QPointF(framed.width() / 2, framed.height() / 2);
        const QPointF inside(std::max(std::min(corner.x(), screen.right() + 1 - framed.width()),
                                      qreal(screen.left())),
                             std::max(std::min(corner.y(), screen.bottom() + 1 - framed.height()),
                                      qreal(screen.top())));
        return (inside + frameCorner - moveBy).toPoint();
    };
    if (t->style & DS_CENTER) {
        position = centredAt(QRectF(screen).center());
    } else if (modal && ownerWidget) {
        position = centredAt(platform::FrameCentreOnScreen(ownerWidget));
    } else if (ownerWidget) {
        // Its frame's corner at the template's place in the owner's client area.
        position = (QPointF(ownerWidget->mapToGlobal(
                        QPoint(platform::DialogUnitsToPixelsX(t->x, units),
                               platform::DialogUnitsToPixelsY(t->y, units)))) +
                    frameCorner)
                       .toPoint();
    } else {
        position = QPoint(platform::DialogUnitsToPixelsX(t->x, units),
                          platform::DialogUnitsToPixelsY(t->y, units));
    }
    if (!centred)
        position -= moveBy.toPoint();
    widget->move(position);

    QButtonGroup* radios = nullptr;
    QWidget* firstTabStop = nullptr;
    for (int i = 0; i < t->controlCount; ++i) {
        QWidget* control = platform::CreateControl(t->controls[i], widget, radios, units);
        control->installEventFilter(widget);
        control->move(control->pos() + QPoint(edge, edge));
        // A control's own client edge takes the outer part of its rectangle.
        if (t->controls[i].exStyle & WS_EX_CLIENTEDGE)
            widget->AddControlEdge(control);
        if (!firstTabStop && (t->controls[i].style & WS_TABSTOP) && control->isEnabled())
            firstTabStop = control;
    }
    // Group boxes are frames behind the controls they hold.
    for (QGroupBox* g : widget->findChildren<QGroupBox*>())
        g->lower();

    Attach(platform::HandleOf(widget));
    m_bEnded = false;
    m_nModalResult = -1;

    if (OnInitDialog() && firstTabStop)
        firstTabStop->setFocus(Qt::TabFocusReason);
    if (m_hWnd && (t->style & WS_VISIBLE) && !modal) {
        widget->show();
        // On screen before the caller goes on: a window made during a pass is drawn by
        // synchronous repaints, which reach only a window the window system has exposed.
        // The exposure paints it (the toolkit paints a window as it is first exposed): the
        // display has only to take it. Painted again only where no exposure came.
        if (ProcessEventsUntil([widget] { return Exposed(widget); }, 1000) &&
            widget->windowHandle())
            platform::WaitForDisplay();
        else
            platform::ShowNow(widget);
        if (m_bCentred && !m_bPlaced)
            CentreFrameOnScreen(widget);
    }
    return m_hWnd != nullptr;
}

int CDialog::DoModal() {
    CWnd* owner = m_pParentWnd ? m_pParentWnd : platform::ApplicationMainWindow();
    if (owner == this)
        owner = nullptr;
    if (!CreateFromTemplate(m_pParentWnd, true))
        return -1;
    QWidget* widget = platform::WidgetOf(m_hWnd);
    // Until the window has gone: the keyboard goes back to the window that had it after it.
    const platform::ModalWindow modal(m_bEnded ? nullptr : widget,
                                      owner ? platform::WidgetOf(owner->m_hWnd) : nullptr,
                                      m_bManaged);
    if (!m_bEnded && widget) {
        widget->show();
        // Where the window manager did not say its frame beforehand: from inside the
        // modal loop, once it runs.
        if (m_bCentred && !m_bPlaced)
            QTimer::singleShot(0, widget, [widget] { CentreFrameOnScreen(widget); });
        QEventLoop loop;
        m_pLoop = &loop;
        if (!m_bEnded)
            loop.exec(QEventLoop::DialogExec);
        m_pLoop = nullptr;
    }
    DestroyWindow();
    return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    return CreateFromTemplate(parent, false);
}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_bEnded = true;
    if (m_pLoop)
        static_cast<QEventLoop*>(m_pLoop)->exit(0);
    else if (QWidget* widget = platform::WidgetOf(m_hWnd))
        widget->hide();
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // A dialog's close box and a posted close message end it as Cancel does.
        SendMessage(WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

namespace platform {

DialogWidget* DialogOf(const CWnd* wnd) {
    return wnd ? dynamic_cast<DialogWidget*>(WidgetOf(wnd->m_hWnd)) : nullptr;
}

} // namespace platform
