// Stacks of a process that hangs, printed where the test run shows them.
#pragma once

namespace ks::test {
// Prints every thread's stack of the process `pid` and of each process it started to standard
// error, and returns once they are printed. Safe in a signal handler.
void print_stacks(int pid);
}  // namespace ks::test
