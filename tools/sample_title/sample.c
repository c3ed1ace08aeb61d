/* The project's own sample title: a small PowerPC program that exercises the runtime the
   way a game starts. It reports through the console's OSReport, loops one 480-sample PCM16
   voice at 48 kHz into TV channel 0 until it has played 20 times, reports the first line of
   its content file sample.txt and one data word (what mods and graphic packs change), shows
   60 frames of its scene (scene.h: a triangle with per-vertex colours and a textured quad over
   a cleared colour buffer) on the TV, reports its swap and flip counts, and ends with exit(7).
   Built with SAMPLE_BENCHMARK it draws 600 frames without waiting for vsync and reports the
   rate at which the GPU presented them instead of waiting for the flips. Built with
   SAMPLE_FRAMES=n (the long run) it draws n frames without waiting for vsync, so the runtime's
   pending-flip limit and present mode pace it, and reports its swap and flip counts every
   SAMPLE_REPORT_EVERY frames. */
#include "console.h"
#include "sample_shaders.h"
#include "scene.h"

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

/* Guest memory from the default heap, 256-byte aligned as the GPU wants programs and data. */
static void* heap_alloc(u32 size) { return MEMAllocFromExpHeapEx(MEMGetBaseHeapHandle(1), size, 256); }

static void* heap_copy(const void* data, u32 size) {
  void* p = heap_alloc(size);
  memcpy(p, data, size);
  return p;
}

/* GX2VertexShader and GX2PixelShader records, filled word by word. */
static u32 vertex_shader[80];
static u32 colour_shader[64];
static u32 texture_shader[64];
static u32 fetch_colour[8];
static u32 fetch_texture[8];
static u32 sampler[3];

static void init_vertex_shader(void) {
  memset(vertex_shader, 0, sizeof vertex_shader);
  vertex_shader[0] = 3 | 1u << 8; /* SQ_PGM_RESOURCES_VS: three registers, one stack entry */
  vertex_shader[3] = 1;           /* one parameter out ... */
  vertex_shader[4] = 0xFFFFFF00u; /* ... with semantic 0 */
  vertex_shader[16] = 2;          /* R1 and R2 come from the fetch shader: */
  vertex_shader[17] = 0;          /* semantic 0, the position */
  vertex_shader[18] = 1;          /* semantic 1, the colour or texture coordinates */
  vertex_shader[52] = sizeof sample_vertex_program;
  vertex_shader[53] = (u32)heap_copy(sample_vertex_program, sizeof sample_vertex_program);
  GX2Invalidate(0x60, (void*)vertex_shader[53], vertex_shader[52]);
}

static void init_pixel_shader(u32* shader, const unsigned char* program, u32 size) {
  memset(shader, 0, 64 * 4);
  shader[0] = 1;     /* SQ_PGM_RESOURCES_PS: one register */
  shader[2] = 1;     /* SPI_PS_IN_CONTROL_0: one interpolated input ... */
  shader[4] = 1;
  shader[5] = 0;     /* ... semantic 0, into R0 */
  shader[37] = 0xF;  /* CB_SHADER_MASK: target 0, all channels */
  shader[38] = 1;    /* CB_SHADER_CONTROL: target 0 */
  shader[41] = size;
  shader[42] = (u32)heap_copy(program, size);
  GX2Invalidate(0x60, (void*)shader[42], size);
}

/* Position (semantic 0) at offset 0, two floats, completed to (x, y, 0, 1); semantic 1 at offset 8. */
static void init_fetch_shader(u32* shader, u32 format, u32 mask) {
  GX2AttribStream streams[2] = {{0, 0, 0, 0x80D, 0, 0, 0x00010405u, 3}, {1, 0, 8, format, 0, 0, mask, 3}};
  u32 size = GX2CalcFetchShaderSizeEx(2, 0, 0);
  void* program = heap_alloc(size);
  GX2InitFetchShaderEx(shader, program, 2, streams, 0, 0);
  GX2Invalidate(0x60, program, size);
}

/* The frame loop: a 640 x 480 colour buffer from the default heap, cleared to the scene's
   colour, the triangle and the quad drawn into it, copied to the TV scan buffer, swapped, and
   the next vsync awaited. */
static void draw_frames(void) {
  GX2Init(0);
  u32 tvSize = 0, scaleNeeded = 0;
  GX2CalcTVSize(1, 0x1A, 2, &tvSize, &scaleNeeded);
  GX2SetTVBuffer(MEMAllocFromExpHeapEx(MEMGetBaseHeapHandle(1), tvSize, 0x1000), tvSize, 1, 0x1A, 2);

  void* state = heap_alloc(0xA100);
  GX2SetupContextStateEx(state, 0);
  GX2SetContextState(state);

  GX2ColorBuffer cb;
  memset(&cb, 0, sizeof cb);
  cb.surface.dim = 1;
  cb.surface.width = SCENE_WIDTH;
  cb.surface.height = SCENE_HEIGHT;
  cb.surface.depth = 1;
  cb.surface.numLevels = 1;
  cb.surface.format = 0x1A; /* 8-bit RGBA */
  cb.surface.use = 2;       /* colour buffer */
  cb.surface.tileMode = 0;  /* GX2's default */
  cb.viewNumSlices = 1;
  GX2CalcSurfaceSizeAndAlignment(&cb.surface);
  cb.surface.image = MEMAllocFromExpHeapEx(MEMGetBaseHeapHandle(1), cb.surface.imageSize, (int)cb.surface.alignment);
  GX2InitColorBufferRegs(&cb);

  init_vertex_shader();
  init_pixel_shader(colour_shader, sample_colour_program, sizeof sample_colour_program);
  init_pixel_shader(texture_shader, sample_texture_program, sizeof sample_texture_program);
  init_fetch_shader(fetch_colour, 0x00A, 0x00010203u); /* four 8-bit normalised channels */
  init_fetch_shader(fetch_texture, 0x80D, 0x00010405u); /* two floats */
  void* triangle = heap_copy(scene_triangle, sizeof scene_triangle);
  void* quad = heap_copy(scene_quad, sizeof scene_quad);
  GX2Invalidate(0x41, triangle, sizeof scene_triangle);
  GX2Invalidate(0x41, quad, sizeof scene_quad);

  GX2Texture texture;
  memset(&texture, 0, sizeof texture);
  texture.surface.dim = 1;
  texture.surface.width = SCENE_TEXTURE_SIZE;
  texture.surface.height = SCENE_TEXTURE_SIZE;
  texture.surface.depth = 1;
  texture.surface.numLevels = 1;
  texture.surface.format = 0x1A;
  texture.surface.use = 1;      /* texture */
  texture.surface.tileMode = 1; /* linear aligned */
  texture.viewNumMips = 1;
  texture.viewNumSlices = 1;
  texture.compSel = 0x00010203u;
  GX2CalcSurfaceSizeAndAlignment(&texture.surface);
  texture.surface.image = heap_alloc(texture.surface.imageSize);
  memset(texture.surface.image, 0, texture.surface.imageSize);
  for (int y = 0; y < SCENE_TEXTURE_SIZE; ++y)
    for (int x = 0; x < SCENE_TEXTURE_SIZE; ++x) {
      unsigned char* t = (unsigned char*)texture.surface.image + 4 * (y * texture.surface.pitch + x);
      t[0] = SCENE_TEXEL_R(x, y);
      t[1] = SCENE_TEXEL_G(x, y);
      t[2] = SCENE_TEXEL_B(x, y);
      t[3] = SCENE_TEXEL_A(x, y);
    }
  GX2Invalidate(0x42, texture.surface.image, texture.surface.imageSize);
  GX2InitTextureRegs(&texture);
  GX2InitSampler(sampler, 2, 0); /* clamp, nearest */

#if defined(SAMPLE_FRAMES)
#define SAMPLE_NO_VSYNC
  const int frames = SAMPLE_FRAMES;
#elif defined(SAMPLE_BENCHMARK)
#define SAMPLE_NO_VSYNC
  const int frames = 600;
  const long long start = OSGetTime();
#else
  const int frames = 60;
#endif
  for (int frame = 0; frame < frames; ++frame) {
    GX2ClearColor(&cb, SCENE_CLEAR_R / 255.0f, SCENE_CLEAR_G / 255.0f, SCENE_CLEAR_B / 255.0f, 1.0f);
    GX2SetContextState(state);
    GX2SetColorBuffer(&cb, 0);
    GX2SetViewport(0.0f, 0.0f, (float)SCENE_WIDTH, (float)SCENE_HEIGHT, 0.0f, 1.0f);
    GX2SetScissor(0, 0, SCENE_WIDTH, SCENE_HEIGHT);
    GX2SetDepthOnlyControl(0, 0, 7);
    GX2SetVertexShader(vertex_shader);

    GX2SetFetchShader(fetch_colour);
    GX2SetPixelShader(colour_shader);
    GX2SetAttribBuffer(0, sizeof scene_triangle, sizeof scene_triangle[0], triangle);
    GX2DrawEx(4, 3, 0, 1); /* triangles */

    GX2SetFetchShader(fetch_texture);
    GX2SetPixelShader(texture_shader);
    GX2SetPixelTexture(&texture, 0);
    GX2SetPixelSampler(sampler, 0);
    GX2SetAttribBuffer(0, sizeof scene_quad, sizeof scene_quad[0], quad);
    GX2DrawEx(0x13, 4, 0, 1); /* quads */

    GX2CopyColorBufferToScanBuffer(&cb, 1);
    GX2SwapScanBuffers();
#ifndef SAMPLE_NO_VSYNC
    GX2WaitForVsync();
#endif
#ifdef SAMPLE_FRAMES
    if ((frame + 1) % SAMPLE_REPORT_EVERY == 0) {
      u32 swaps = 0, flips = 0;
      unsigned long long lastFlip = 0, lastVsync = 0;
      GX2GetSwapStatus(&swaps, &flips, &lastFlip, &lastVsync);
      OSReport("sample title: frame %d, %u flips\n", frame + 1, flips);
    }
#endif
  }
#ifdef SAMPLE_BENCHMARK
  /* Until the GPU has run every frame's commands, its present included: the rate counts
     presented frames, not swaps queued ahead of them. */
  GX2DrawDone();
  /* The 64-bit count converted by its 32-bit halves, which the 32-bit instructions convert
     without a library call: a run of any length keeps its rate (a 32-bit count wraps after
     34 s). */
  const unsigned long long elapsed = (unsigned long long)(OSGetTime() - start);
  const double ticks = (double)(unsigned)(elapsed >> 32) * 4294967296.0 + (double)(unsigned)elapsed;
  const int fps10 = ticks > 0 ? (int)(frames * 621562500.0 / ticks) : 0;
  OSReport("sample title: benchmark %d frames, %d.%d fps\n", frames, fps10 / 10, fps10 % 10);
#endif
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

  draw_frames();
  u32 swaps = 0, flips = 0;
  unsigned long long lastFlip = 0, lastVsync = 0;
  for (;;) {
    GX2GetSwapStatus(&swaps, &flips, &lastFlip, &lastVsync);
#ifdef SAMPLE_BENCHMARK
    break; /* its swaps ran ahead of the 60 Hz flips on purpose */
#endif
    if (flips >= swaps) break;
    GX2WaitForFlip();
  }
  OSReport("sample title: %u swaps, %u flips\n", swaps, flips);
  exit(7);
  return 0;
}
