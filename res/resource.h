// Numbers of the program's resources and controls.
#pragma once

// Dialog templates.
constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDD_BENCH_DIALOG = 102;
constexpr unsigned IDD_BLIT = 141;
constexpr unsigned IDD_PROGRESS = 144;

// Strings.
constexpr unsigned IDS_ABOUTBOX = 101;

// Icon and bitmaps.
constexpr unsigned IDR_MAINFRAME = 128;
constexpr unsigned IDB_CPU = 132;
constexpr unsigned IDB_CACHE = 134;
constexpr unsigned IDB_DISK = 135;
constexpr unsigned IDB_FPU = 136;
constexpr unsigned IDB_SVGA = 137;
constexpr unsigned IDB_TEST_PICTURE = 138;
constexpr unsigned IDB_ABOUT = 142;

// System-menu entry of the About box.
constexpr unsigned IDM_ABOUTBOX = 0x0010;

// Controls of the main window.
constexpr int IDC_CPU = 1001;
constexpr int IDC_CACHE = 1002;
constexpr int IDC_SVGA = 1003;
constexpr int IDC_DISK = 1004;
constexpr int IDC_SAVE = 1006;
constexpr int IDC_LOAD = 1008;
constexpr int IDC_DRIVE = 1009;
constexpr int IDC_RUN = 1015;
constexpr int IDC_STOP = 1016;
constexpr int IDC_FPU = 1017;
constexpr int IDC_ALL = 1020;
constexpr int IDC_DIRECT3D = 1021;
constexpr int IDC_ABOUT = 1022;
constexpr int IDC_RESET = 1023;

// Controls of the progress window.
constexpr int IDC_PROGRESS = 1042;
constexpr int IDC_STATUS = 1043;

// Registers the templates and strings with the window layer. Call once before the first
// dialog is made (the application does so when it is constructed).
namespace kinetra {
void RegisterKinetraResources();
} // namespace kinetra
