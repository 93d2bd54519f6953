// Test entry for window tests: the application object and Qt, on the offscreen platform, in a
// folder of its own.
#include "app/bench_app.h"
#include "isolated_env.h"
#include "platform/window/window_system.h"

#include <QApplication>

#include <gtest/gtest.h>

CBenchApp theApp;

int main(int argc, char** argv) {
    kinetra::testing::IsolateEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    platform::UseWindowMessageBoxes();
    QApplication::setQuitOnLastWindowClosed(false);
    theApp.Enable3dControlsStatic();
    platform::StoreNoSettings();
    return RUN_ALL_TESTS();
}
