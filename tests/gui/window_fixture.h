// The main window made modelessly for a test, with access to its fields and tests.
#pragma once

#include "app/bench_dlg.h"
#include "folders.h"
#include "platform/window/cwinapp.h"
#include "platform/window/testing.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

class BenchDlgProbe {
public:
    static int& Flag(CBenchDlg& d, int id) {
        switch (id) {
        case IDC_CPU:
            return d.m_bCpu;
        case IDC_FPU:
            return d.m_bFpu;
        case IDC_CACHE:
            return d.m_bCache;
        case IDC_DISK:
            return d.m_bDisk;
        default:
            return d.m_bSvga;
        }
    }
    static CString& Drive(CBenchDlg& d) { return d.m_strDrive; }
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        AfxGetApp()->m_pMainWnd = &dlg;
        ASSERT_TRUE(dlg.Create(IDD_BENCH_DIALOG));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Widget()));
    }
    void TearDown() override {
        dlg.DestroyWindow();
        AfxGetApp()->m_pMainWnd = nullptr;
    }
    QWidget* Widget() { return platform::testing::WidgetOf(dlg); }
    QWidget* Control(int id) { return platform::testing::ControlOf(dlg, id); }
    QAbstractButton* Button(int id) { return qobject_cast<QAbstractButton*>(Control(id)); }
    QLineEdit* DriveField() { return qobject_cast<QLineEdit*>(Control(IDC_DRIVE)); }
    void Command(int id) { dlg.SendMessage(WM_COMMAND, WPARAM(id), 0); }
    void Select(std::initializer_list<int> ids) {
        for (int id : ids)
            Button(id)->setChecked(true);
    }

    CBenchDlg dlg;
};

// Runs `action` once the next modal loop is running, then lets that loop go on.
inline void WhenModal(std::function<void()> action, int ms = 30) {
    QTimer::singleShot(ms, qApp, std::move(action));
}

// The top-level window with this title that is visible now, if any.
inline QWidget* VisibleWindow(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}
