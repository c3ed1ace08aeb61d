// How a test program begins and ends once its cases have run and their results are written.
#pragma once

namespace ks::test {
// Before the cases: on Windows an abort or std::terminate says what ended the program and where
// (the system's end says nothing there).
void begin_test_program();

// Runs the program's exit handlers and static destructors and flushes its output, then ends
// the process with `status` (or returns it, for main to return, where that end is safe).
int end_test_program(int status);
}  // namespace ks::test
