/* The console functions the sample title imports; their stubs come from imports.txt. */
#ifndef SAMPLE_CONSOLE_H
#define SAMPLE_CONSOLE_H
typedef unsigned int u32;
void OSReport(const char* format, ...);
void exit(int status);
void* memcpy(void* dst, const void* src, unsigned long n);
void* memset(void* dst, int c, unsigned long n);
#endif
