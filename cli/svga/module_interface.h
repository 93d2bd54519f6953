// The video test as a module that kinetra-cli loads only when it is asked for and a display
// is there, so that the program itself needs no window system and no X library. The module
// carries its own copy of the window framework; this interface passes nothing but plain values.
#pragma once

extern "C" {

struct KinetraSvga;

// Starts the window system on the display the environment names; nullptr when it cannot.
KinetraSvga* KinetraSvgaStart(int* argc, char** argv);
const char* KinetraSvgaPlatform(const KinetraSvga* session); // xcb, wayland, offscreen
double KinetraSvgaRefreshRate(const KinetraSvga* session);   // of the primary screen, 0 unknown
double KinetraSvgaScale(const KinetraSvga* session);         // its device pixel ratio
// One measurement of the video test: its frames per second.
double KinetraSvgaMeasure(KinetraSvga* session);
void KinetraSvgaStop(KinetraSvga* session);

using KinetraSvgaStartFn = KinetraSvga* (*)(int*, char**);
using KinetraSvgaPlatformFn = const char* (*)(const KinetraSvga*);
using KinetraSvgaRefreshRateFn = double (*)(const KinetraSvga*);
using KinetraSvgaScaleFn = double (*)(const KinetraSvga*);
using KinetraSvgaMeasureFn = double (*)(KinetraSvga*);
using KinetraSvgaStopFn = void (*)(KinetraSvga*);
}
