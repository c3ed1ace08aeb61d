// A death test's child that passed says so in a line of its own, and the test asks for that line
// as the text its child wrote: under Wine a process ended from outside (as an out-of-memory kill
// ends it) ends with status 0, so the status alone would take a killed child for one that passed.
#pragma once
#include <cstdio>

namespace ks::test {
inline constexpr const char* kChildPassed = "the child passed";

// Writes the line when code is 0 (the child passed); gives back code, the child's status.
inline int say_passed(int code) {
  if (code == 0) std::fprintf(stderr, "%s\n", kChildPassed);
  std::fflush(stderr);
  return code;
}
}  // namespace ks::test
