/* The project's own sample title: a small PowerPC program that exercises the runtime the
   way a game starts. It reports through the console's OSReport and ends with exit(7). */
#include "console.h"

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(int argc, char** argv) {
  (void)argv;
  OSReport("sample title: argc %d, fib(20) = %d\n", argc, fib(20));
  exit(7);
  return 0;
}
