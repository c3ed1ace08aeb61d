// The GPU thread "LatteThread": the one thread that records into the renderer. The start-up
// creates `g_renderer` and then starts this thread; the thread initialises the renderer
// and runs until a stop is requested.
#pragma once
#include <atomic>

extern std::atomic<bool> LatteThread_Running;
// Set by the thread once its set-up lets the main thread continue.
extern std::atomic<bool> LatteThread_Started;

// Once per process, after `g_renderer` exists; returns when the thread has started.
void LatteThread_Start();
bool LatteThread_IsStopRequested();
// Never on the GPU thread: requests the stop and joins the thread.
void LatteThread_Stop();
