/* The reference side of the interpreter's oracle: runs every case of oracle_cases.h on the
 * PowerPC (under qemu-ppc) and prints the resulting registers, one line per case. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "oracle_cases.h"

/* Only the addresses of these labels are used: their differences give the stub's length and the
   offset of the one instruction word that main replaces before each call. */
extern char oracle_stub[], oracle_slot[], oracle_stub_end[];

int main(int argc, char** argv) {
  size_t size = (size_t)(oracle_stub_end - oracle_stub);
  size_t slot = (size_t)(oracle_slot - oracle_stub);
  FILE* out;
  uint8_t* code;
  uint8_t* data;
  uint32_t index;
  OracleCase c;
  if (argc != 2) return 2;
  out = fopen(argv[1], "w");
  /* Line buffering lets the finished cases reach the file even if a later instruction kills the
     process. */
  if (out) setvbuf(out, NULL, _IOLBF, 0);
  code = mmap(NULL, 65536, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  /* The address is fixed because the cases put absolute addresses based on ORACLE_MEM_BASE in r3
     or r4. */
  data = mmap((void*)ORACLE_MEM_BASE, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (!out || code == MAP_FAILED || data != (uint8_t*)ORACLE_MEM_BASE) return 3;
  memcpy(code, oracle_stub, size);
  for (index = 0; oracle_case(index, &c); ++index) {
    OracleState s = c.in;
    uint32_t i;
    memcpy(code + slot, &c.reference, 4);
    /* Without this the processor could still run the previous case's word from its instruction
       cache. */
    __builtin___clear_cache((char*)code, (char*)code + size);
    /* Refilled each time, so one case's stores never reach the next. */
    oracle_mem_pattern(data);
    ((void (*)(OracleState*))code)(&s);
    fprintf(out, "%u", index);
    for (i = 0; i < 13; ++i) fprintf(out, " %08x", s.gpr[i]);
    fprintf(out, " %08x %08x %08x %08x", s.cr, s.xer, s.ctr, s.lr);
    for (i = 0; i < 8; ++i) fprintf(out, " %016llx", (unsigned long long)s.fpr[i]);
    if (c.flags & ORACLE_MEM) {
      fputc(' ', out);
      for (i = 0; i < ORACLE_MEM_SIZE; ++i) fprintf(out, "%02x", data[i]);
    }
    fputc('\n', out);
  }
  return fclose(out) == 0 ? 0 : 4;
}
