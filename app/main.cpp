/*
 * Defines the one application object and hands control to AfxWinMain.
 */
#include "app/bench_app.h"

CBenchApp theApp;

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
