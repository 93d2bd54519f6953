// Save and Load: the five averages out to a results file, a file's values in as references.
#include "app/bench_dlg.h"

#include "bench/catalogue.h"
#include "platform/core/cfile.h"
#include "platform/window/file_dialog.h"
#include "results/results_file.h"

#include <cstring>

using namespace kinetra;

namespace {

// Shows the Save or Open dialog for results files; true with the chosen path in `name`.
bool AskForResultsFile(bool save, const char* filterText, char (&name)[256]) {
    char filter[64];
    std::strcpy(filter, filterText);
    for (char* p = filter; *p; ++p)
        if (*p == '|')
            *p = '\0';
    std::memset(name, 0, sizeof name);
    OPENFILENAME ofn;
    std::memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = 76;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    ofn.lpstrDefExt = "KNR";
    return (save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn)) != 0;
}

} // namespace

void CBenchDlg::OnSave() {
    char name[256];
    if (AskForResultsFile(true, "Kinetra Performance Data File(*.KNR)|*.KNR|", name))
        WriteResults(name);
}

void CBenchDlg::OnLoad() {
    char name[256];
    if (AskForResultsFile(false, "Kinetra Data (*.KNR)|*.KNR|", name))
        ReadResults(name);
}

void CBenchDlg::WriteResults(LPCSTR path) {
    ResultsValues averages{};
    for (int i = 0; i < kTestCount; ++i) // the file's order is the catalogue's
        averages[std::size_t(i)] = Test(i).Average();
    WriteResultsFile(path, averages);
}

void CBenchDlg::ReadResults(LPCSTR path) {
    try {
        ReadResultsFile(
            path, [this](int index, double value) { Test(index).SetReference(value); },
            [this] {
                if (m_hWnd)
                    InvalidateRect(nullptr, TRUE);
            });
    } catch (const CFileException&) {
        // A file that cannot be opened or read is no reference: nothing is shown.
    }
}
