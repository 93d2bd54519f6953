// Dialog templates as tables: what a dialog window is made of, in dialog units.
#pragma once

#include "platform/core/wintypes.h"

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
// Control styles.
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_PUSHLIKE = 0x1000;
constexpr DWORD ES_UPPERCASE = 0x0008;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_SUNKEN = 0x1000;

enum class ControlKind {
    PushButton,
    CheckBox,    // automatic
    RadioButton, // automatic; push-like with BS_PUSHLIKE
    Edit,
    GroupBox,
    Static, // left-aligned text
    Icon,   // picture: icon `resource`
    Bitmap, // picture: bitmap `resource`
    ProgressBar,
};

constexpr int IDC_STATIC = -1;

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    int resource; // the icon or bitmap of a picture control
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    const char* fontFace;
    int pointSize;
    const ControlTemplate* controls;
    int controlCount;
};

namespace platform {

// Dialog units to pixels: a horizontal unit is a quarter of the template font's base width, a
// vertical one an eighth of its base height, rounded as MulDiv rounds: halves away from zero.
constexpr int MulDiv(int number, int numerator, int denominator) {
    const long long p = (long long)number * numerator;
    const long long half = denominator / 2;
    return int(p >= 0 ? (p + half) / denominator : -((-p + half) / denominator));
}
struct BaseUnits {
    int x, y; // pixels per 4 horizontal and 8 vertical dialog units
};
// The system font's (8-point MS Sans Serif on a 96-DPI display), which the main window and
// every template in that font use.
constexpr BaseUnits kSystemBaseUnits{6, 13};
constexpr int DialogUnitsToPixelsX(int x, BaseUnits units = kSystemBaseUnits) {
    return MulDiv(x, units.x, 4);
}
constexpr int DialogUnitsToPixelsY(int y, BaseUnits units = kSystemBaseUnits) {
    return MulDiv(y, units.y, 8);
}
// The base units of a template in another font, from that font as the framework takes them:
// the average width of the 52 letters of the alphabet, rounded ((w / 26 + 1) / 2), and the
// font's cell height.
constexpr BaseUnits BaseUnitsFromFont(int alphabetWidth, int cellHeight) {
    return {(alphabetWidth / 26 + 1) / 2, cellHeight};
}

} // namespace platform
