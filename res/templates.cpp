// The program's dialog templates and strings, in dialog units.
#include "res/resource.h"

#include "platform/core/resources.h"

#include <iterator>

namespace {

using K = ControlKind;

constexpr DWORD kTab = WS_TABSTOP;

// Each & marks the next letter as the control's access key; the letters are distinct across this
// dialog, so a new caption needs one still free. Group boxes share edges: "Result" starts at y 7
// and is 151 high, ending at 158 where "Types" begins. Run and Stop are radio buttons that look
// like push buttons through BS_PUSHLIKE. Id 2 is the standard IDCANCEL.
const ControlTemplate kMainControls[] = {
    {IDC_RESET, K::PushButton, "Rese&t", 189, 162, 44, 32, kTab, WS_EX_CLIENTEDGE, 0},
    {IDC_ALL, K::PushButton, "&All", 15, 172, 40, 15, kTab, 0, 0},
    {IDC_CPU, K::CheckBox, "&CPU", 60, 170, 31, 10, kTab, 0, 0},
    {IDC_FPU, K::CheckBox, "&FPU", 60, 180, 30, 10, kTab, 0, 0},
    {IDC_CACHE, K::CheckBox, "Cac&he", 95, 170, 35, 10, kTab, 0, 0},
    {IDC_DISK, K::CheckBox, "&Disk", 95, 180, 30, 10, kTab, 0, 0},
    {IDC_SVGA, K::CheckBox, "S&vga", 135, 170, 35, 10, kTab, 0, 0},
    {IDC_DIRECT3D, K::CheckBox, "Direct3D", 135, 180, 44, 10, WS_DISABLED, 0, 0},
    {IDC_RUN, K::RadioButton, "&Run", 13, 204, 46, 15, BS_PUSHLIKE, 0, 0},
    {IDC_STOP, K::RadioButton, "Sto&p", 65, 204, 45, 15, BS_PUSHLIKE, 0, 0},
    {IDC_ABOUT, K::PushButton, "A&bout", 134, 205, 34, 14, kTab, 0, 0},
    {IDC_SAVE, K::PushButton, "&Save", 175, 205, 32, 14, kTab, 0, 0},
    {IDC_LOAD, K::PushButton, "&Load", 214, 205, 35, 14, kTab, 0, 0},
    {2, K::PushButton, "Ca&ncel", 256, 205, 35, 14, kTab, 0, 0},
    {IDC_DRIVE, K::Edit, "", 256, 169, 26, 15, kTab | WS_BORDER | ES_UPPERCASE | ES_AUTOHSCROLL, 0,
     0},
    {IDC_STATIC, K::GroupBox, "Types", 5, 158, 177, 35, 0, 0, 0},
    {IDC_STATIC, K::GroupBox, "Result", 5, 7, 296, 151, 0, 0, 0},
    {IDC_STATIC, K::GroupBox, "Drive Selection", 238, 158, 62, 35, 0, 0, 0},
    {IDC_STATIC, K::GroupBox, "Test", 5, 193, 111, 32, 0, 0, 0},
    {IDC_STATIC, K::GroupBox, "", 123, 193, 177, 32, 0, 0, 0},
};

// DS_CENTER places the window, so the position stays 0, 0. The size is in dialog units, which
// follow the font: another face or point size rescales the whole layout.
const DialogTemplate kMain = {
    IDD_BENCH_DIALOG,
    "Kinetra " KINETRA_VERSION,
    0,
    0,
    307,
    231,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_CENTER |
        DS_3DLOOK | DS_SETFONT,
    WS_EX_APPWINDOW,
    "MS Sans Serif",
    8,
    kMainControls,
    int(std::size(kMainControls)),
};

// Entries with a null caption are pictures, chosen by the resource number in the last field. The
// right edge is kept at 210 (178 + 32 for OK, 79 + 131 and 7 + 203 for the texts), 7 units inside
// the dialog's width of 217. Adjacent string pieces join with nothing between them, so each needs
// its own trailing space.
const ControlTemplate kAboutControls[] = {
    {IDC_STATIC, K::Icon, nullptr, 7, 7, 18, 20, 0, 0, int(IDR_MAINFRAME)},
    {IDC_STATIC, K::Static, "Kinetra Version " KINETRA_VERSION, 36, 7, 119, 8, SS_NOPREFIX, 0, 0},
    {1, K::PushButton, "OK", 178, 7, 32, 14, kTab | WS_GROUP | BS_DEFPUSHBUTTON, 0, 0},
    {IDC_STATIC, K::Bitmap, nullptr, 36, 39, 45, 54, SS_SUNKEN | WS_BORDER, 0, int(IDB_ABOUT)},
    {IDC_STATIC, K::Static, "A benchmark", 36, 22, 60, 8, 0, 0, 0},
    {IDC_STATIC, K::Static,
     "Kinetra measures the processor (CPU), the floating-point unit (FPU), the caches (Cache), "
     "the display (Svga) and a disk drive (Disk), and draws each average against the result of "
     "a reference machine.",
     79, 39, 131, 58, 0, 0, 0},
    {IDC_STATIC, K::Static,
     "Save writes the five averages to a results file; Load makes such a file the reference, "
     "so that the bars compare this machine with the one that saved it.",
     7, 97, 203, 26, 0, 0, 0},
    {IDC_STATIC, K::Static,
     "Kinetra stores nothing but the results files you save: no settings, no history, no log. "
     "The disk test only ever reads.",
     7, 121, 203, 43, 0, 0, 0},
};

const DialogTemplate kAbout = {
    IDD_ABOUTBOX,
    "About Kinetra",
    0,
    0,
    217,
    172,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    "MS Sans Serif",
    8,
    kAboutControls,
    int(std::size(kAboutControls)),
};

// Has a frame and a caption but no controls, hence the null array with a count of 0.
const DialogTemplate kBlit = {
    IDD_BLIT,
    "Please wait...",
    0,
    0,
    233,
    167,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_3DLOOK | DS_SETFONT,
    0,
    "MS Sans Serif",
    8,
    nullptr,
    0,
};

// The rows stack without gaps: the status text ends at y 17 (5 + 12), where the percent labels
// start, and these end at 25, the top of the bar. "0%" lines up with the bar's left edge at x 9.
const ControlTemplate kProgressControls[] = {
    {IDC_STATUS, K::Static, "No Info", 9, 5, 78, 12, 0, 0, 0},
    {IDC_PROGRESS, K::ProgressBar, nullptr, 9, 25, 121, 10, WS_BORDER, 0, 0},
    {IDC_STATIC, K::Static, "0%", 9, 17, 11, 8, 0, 0, 0},
    {IDC_STATIC, K::Static, "50%", 66, 17, 14, 8, 0, 0, 0},
    {IDC_STATIC, K::Static, "100%", 119, 17, 18, 8, 0, 0, 0},
};

// Without WS_SYSMENU the caption offers no close button. The font differs from the other dialogs',
// so equal unit counts give different pixel sizes here.
const DialogTemplate kProgress = {
    IDD_PROGRESS,
    "Please Wait...",
    0,
    0,
    140,
    43,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
    WS_EX_TOOLWINDOW | WS_EX_CLIENTEDGE,
    "Times New Roman",
    12,
    kProgressControls,
    int(std::size(kProgressControls)),
};

// A new template has to be added here as well, since the registered table reaches templates only
// through this list.
const DialogTemplate* const kDialogs[] = {&kAbout, &kMain, &kBlit, &kProgress};

const StringResource kStrings[] = {
    {IDS_ABOUTBOX, "&About Kinetra..."},
};

const ResourceTable kTable = {kDialogs, std::size(kDialogs), kStrings, std::size(kStrings)};

} // namespace

// Passes the table's address; the table, its arrays and the templates have static storage, so the
// pointer stays valid until the program ends.
void kinetra::RegisterKinetraResources() {
    platform::RegisterResources(&kTable);
}
