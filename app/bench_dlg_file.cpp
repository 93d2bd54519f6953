// Save and Load of the results file.
#include "app/bench_dlg.h"

void CBenchDlg::OnSave() {}
void CBenchDlg::OnLoad() {}
void CBenchDlg::WriteResults(LPCSTR) {}
void CBenchDlg::ReadResults(LPCSTR) {}
