#include "test_main_end.h"

namespace ks::test {
// The signal's own end stays: death tests and the sanitizers expect it.
void begin_test_program() {}

// Returning from main is the whole end (the sanitizers' leak check runs there).
int end_test_program(int status) { return status; }
}  // namespace ks::test
