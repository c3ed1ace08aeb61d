/* The project's own sample title: a small PowerPC program that exercises the runtime the
   way a game starts. It reports through the console's OSReport, loops one 480-sample PCM16
   voice at 48 kHz into TV channel 0 until it has played 20 times, reports the first line of
   its content file sample.txt and one data word (what mods and graphic packs change), shows
   60 frames of a cleared colour buffer on the TV, reports its swap and flip counts, and ends
   with exit(7). */
#include "console.h"

/* A word of MEM2 that no part of the program writes; a graphic pack's data patch may. */
#define PATCHED_WORD 0x104FFF00u

static char fs_client[0x1700];
static char fs_block[0xA80];
static char line[128];

static void report_content(void) {
  u32 handle = 0;
  int got = 0;
  FSInit();
  FSAddClient(fs_client, 0xFFFFFFFFu);
  FSInitCmdBlock(fs_block);
  if (FSOpenFile(fs_client, fs_block, "/vol/content/sample.txt", "r", &handle, 0xFFFFFFFFu) == 0) {
    got = FSReadFile(fs_client, fs_block, line, 1, sizeof line - 1, handle, 0, 0xFFFFFFFFu);
    FSCloseFile(fs_client, fs_block, handle, 0xFFFFFFFFu);
  }
  if (got < 0) got = 0;
  line[got] = 0;
  for (int i = 0; i < got; ++i)
    if (line[i] == '\n' || line[i] == '\r') line[i] = 0;
  OSReport("sample title: content \"%s\", word %08x\n", line, *(volatile u32*)PATCHED_WORD);
}

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(int argc, char** argv) {
  OSReport("sample title: argc %d, fib(20) = %d\n", argc, fib(20));
  /* Ordinary C: a switch this dense becomes a jump table unless the build says otherwise. */
  switch (argc) {
    case 0: OSReport("sample title: no arguments\n"); break;
    case 1: OSReport("sample title: one argument, fib(10) = %d\n", fib(10)); break;
    case 2: OSReport("sample title: two arguments, %d\n", argc * 3); break;
    case 3: exit(3); break;
    case 4: OSReport("sample title: four arguments, fib(4) = %d\n", fib(4)); break;
    case 5: OSReport("sample title: five %s\n", argv[4]); break;
    case 6: exit(6); break;
    default: OSReport("sample title: %d arguments\n", argc); break;
  }

  /* Built at run time on the stack, so no data section changes; never 0, so the pattern's
     start is the output's first non-zero sample. */
  short pattern[480];
  for (int i = 0; i < 480; ++i) {
    int v = (i * 997) % 20000 - 10000;
    pattern[i] = (short)(v == 0 ? 1 : v);
  }
  const AXInitParams params = {1, 0, 0};
  AXInitWithParams(&params);
  void* voice = AXAcquireVoice(31, 0, 0);
  const AXVoiceOffsets offsets = {10, 1, 0, 479, 0, pattern};
  AXSetVoiceOffsets(voice, &offsets);
  AXSetVoiceSrcType(voice, 0); /* no rate conversion */
  const AXVoiceVe ve = {0x8000, 0};
  AXSetVoiceVe(voice, &ve);
  unsigned short mix[48];
  memset(mix, 0, sizeof mix);
  mix[0] = 0x8000; /* channel 0, main bus, unity */
  AXSetVoiceDeviceMix(voice, 0, 0, mix);
  AXSetVoiceState(voice, 1);
  while (AXGetVoiceLoopCount(voice) < 20) OSSleepTicks(62156); /* 1 ms */
  report_content();

  /* The frame loop: one colour buffer from the default heap, cleared to a colour that
     changes every frame, copied to the TV scan buffer and swapped. */
  GX2Init(0);
  GX2ColorBuffer cb;
  memset(&cb, 0, sizeof cb);
  cb.surface.dim = 1;
  cb.surface.width = 128;
  cb.surface.height = 72;
  cb.surface.depth = 1;
  cb.surface.numLevels = 1;
  cb.surface.format = 0x1A; /* 8-bit RGBA */
  cb.surface.use = 2;       /* colour buffer */
  cb.surface.tileMode = 4;
  cb.viewNumSlices = 1;
  GX2CalcSurfaceSizeAndAlignment(&cb.surface);
  cb.surface.image = MEMAllocFromExpHeapEx(MEMGetBaseHeapHandle(1), cb.surface.imageSize, (int)cb.surface.alignment);
  GX2InitColorBufferRegs(&cb);
  for (int frame = 0; frame < 60; ++frame) {
    GX2ClearColor(&cb, (float)frame / 64.0f, 0.5f, 1.0f - (float)frame / 64.0f, 1.0f);
    GX2CopyColorBufferToScanBuffer(&cb, 1);
    GX2SwapScanBuffers();
  }
  u32 swaps = 0, flips = 0;
  unsigned long long lastFlip = 0, lastVsync = 0;
  for (;;) {
    GX2GetSwapStatus(&swaps, &flips, &lastFlip, &lastVsync);
    if (flips >= swaps) break;
    GX2WaitForFlip();
  }
  OSReport("sample title: %u swaps, %u flips\n", swaps, flips);
  exit(7);
  return 0;
}
