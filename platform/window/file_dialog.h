// The common Save and Open file dialogs.
#pragma once

#include "platform/window/cwnd.h"

#include <string>

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    void* hInstance;
    LPCSTR lpstrFilter; // pairs of description and pattern, each NUL-terminated; NUL NUL ends
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile; // in: the initial name; out: the chosen file's full path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir; // null: the process's current directory
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt; // appended to a typed name that has no extension
    LPARAM lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
};

// Show the dialog and wait for it (the program's other windows keep working meanwhile);
// nonzero when the user chose a file, whose full path is then in lpstrFile.
BOOL GetSaveFileNameA(OPENFILENAME* ofn);
BOOL GetOpenFileNameA(OPENFILENAME* ofn);

namespace platform {
// For tests: answers the dialogs instead of showing them.
class FileDialogAnswers {
public:
    virtual ~FileDialogAnswers() = default;
    // Whether it is the Save dialog; the full path chosen, or an empty string for Cancel.
    virtual std::string Answer(bool save, const OPENFILENAME& ofn) = 0;
};
// Installs `answers` (not owned; nullptr: the real dialogs) and returns the one it replaces.
FileDialogAnswers* SetFileDialogAnswers(FileDialogAnswers* answers);
} // namespace platform
