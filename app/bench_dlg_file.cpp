// Save and Load: the five averages out to a results file, a file's values in as references.
#include "app/bench_dlg.h"

#include "platform/cfile.h"
#include "platform/file_dialog.h"
#include "results/results_file.h"

#include <cstring>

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
    WriteResultsFile(path, {m_cpuTest.Average(), m_fpuTest.Average(), m_cacheTest.Average(),
                            m_diskTest.Average(), m_svgaTest.Average()});
}

void CBenchDlg::ReadResults(LPCSTR path) {
    CBenchTest* const tests[] = {&m_cpuTest, &m_fpuTest, &m_cacheTest, &m_diskTest, &m_svgaTest};
    try {
        ReadResultsFile(
            path, [&](int index, double value) { tests[index]->SetReference(value); },
            [this] {
                if (m_hWnd)
                    InvalidateRect(nullptr, TRUE);
            });
    } catch (const CFileException&) {
        // A file that cannot be opened or read is no reference: nothing is shown.
    }
}
