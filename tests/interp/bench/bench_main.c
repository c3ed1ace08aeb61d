/* The benchmark kernels run natively on the PowerPC under qemu-ppc, for the reference
 * figures beside the interpreter's: prints guest instructions per second. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

unsigned int_kernel(unsigned* buf, unsigned n);
double fp_kernel(double* x, unsigned n, double decay, double gain);

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  static unsigned buf[256];
  static double x[256];
  unsigned n = argc > 1 ? (unsigned)strtoul(argv[1], NULL, 0) : 20000000u;
  unsigned i, r;
  double t0, t1, f;
  for (i = 0; i < 256; ++i) buf[i] = i * 2654435761u, x[i] = i * 0.25;
  t0 = now();
  r = int_kernel(buf, n);
  t1 = now();
  printf("int_kernel: %u iterations, %.3f s, %.1f M guest instructions/s (result %08x)\n", n, t1 - t0,
         15.0 * n / (t1 - t0) / 1e6, r);
  t0 = now();
  f = fp_kernel(x, n, 0.5, 0.5);
  t1 = now();
  printf("fp_kernel: %u iterations, %.3f s, %.1f M guest instructions/s (result %g)\n", n, t1 - t0,
         11.0 * n / (t1 - t0) / 1e6, f);
  return 0;
}
