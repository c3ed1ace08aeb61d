/* The benchmark's guest code run natively on the PowerPC under qemu-ppc, the anchor of the
 * interpreter's figures: one kernel (int, fp or ordinary) for the given iterations, its
 * result and the CPU seconds of the thread that ran it (qemu's own thread: translation
 * included, start-up not), one line:
 *   <kernel> result <hex or %g> cpu <seconds>
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

unsigned int_kernel(unsigned* buf, unsigned n);
double fp_kernel(double* x, unsigned n, double decay, double gain);
unsigned ordinary_run(unsigned rounds);

static double cpu_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  static unsigned buf[256];
  static double x[256];
  const char* kernel = argc > 1 ? argv[1] : "int";
  unsigned n = argc > 2 ? (unsigned)strtoul(argv[2], NULL, 0) : 20000000u;
  unsigned i;
  double t0, t1;
  for (i = 0; i < 256; ++i) buf[i] = i * 2654435761u, x[i] = i * 0.25;
  if (strcmp(kernel, "fp") == 0) {
    double f;
    t0 = cpu_now();
    f = fp_kernel(x, n, 0.5, 0.5);
    t1 = cpu_now();
    printf("fp result %g cpu %.6f\n", f, t1 - t0);
  } else {
    unsigned r;
    t0 = cpu_now();
    r = strcmp(kernel, "ordinary") == 0 ? ordinary_run(n) : int_kernel(buf, n);
    t1 = cpu_now();
    printf("%s result %08x cpu %.6f\n", kernel, r, t1 - t0);
  }
  return 0;
}
