// Every test program's entry. Its first step leaves a mark that the program reached main, in the
// file KS_MAIN_MARKER names (cmake/wine_run.sh asks for one): a run that fails without it never
// started, and only that run is made again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "test_main_end.h"

int main(int argc, char** argv) {
  if (const char* marker = std::getenv("KS_MAIN_MARKER"); marker && *marker) {
    if (std::FILE* f = std::fopen(marker, "wb")) std::fclose(f);
  }
  ks::test::begin_test_program();
  testing::InitGoogleTest(&argc, argv);
  return ks::test::end_test_program(RUN_ALL_TESTS());
}
