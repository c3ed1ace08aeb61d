// How a test program ends once its cases have run and their results are written.
#pragma once

namespace ks::test {
// Runs the program's exit handlers and static destructors and flushes its output, then ends
// the process with `status` (or returns it, for main to return, where that end is safe).
int end_test_program(int status);
}  // namespace ks::test
