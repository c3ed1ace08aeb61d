// What ended the process through abort() or std::terminate, said before it ends: the system's
// own end says nothing on Windows (abort's status 3 and no line).
#pragma once

namespace ks::platform {
// Called on the thread that ended the process, with what ended it ("abort() was called", or
// "std::terminate: an exception escaped: <type>: <what>") and that thread's return addresses,
// innermost first (the report's own frames among them). It may end the process itself; when it
// returns, the default report follows.
using AbortReporter = void (*)(const char* what, void* const* frames, int count);

// Windows: from now on abort() (SIGABRT) and std::terminate report, then end the process with
// status 3, as abort ends it. The reporter, when given, runs first (the runtime's crash path);
// the default report is the line and the stack, each frame as module+offset and the function
// that holds it where the module's symbols name it (within a few seconds), written to the
// standard error the process had at the first call, so a test framework that captures standard
// error later cannot swallow it. Linux keeps the system's own end: the signal (which death
// tests and the sanitizers expect) and its core file.
void report_aborts(AbortReporter reporter = nullptr);
}  // namespace ks::platform
