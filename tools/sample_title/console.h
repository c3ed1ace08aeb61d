/* The console functions the sample title imports; their stubs come from imports.txt. */
#ifndef SAMPLE_CONSOLE_H
#define SAMPLE_CONSOLE_H
/* Declares by hand the calls and record layouts the sample shares with the console's libraries.
   Records are passed by address, so field order and 4-byte u32 words are part of the interface.
   Graphics calls build on one another: a surface is described, sized, given memory and turned into
   register words before a draw uses it. */
typedef unsigned int u32;
void OSReport(const char* format, ...);
void exit(int status);
void* memcpy(void* dst, const void* src, unsigned long n);
void* memset(void* dst, int c, unsigned long n);
void OSSleepTicks(unsigned long long ticks);
long long OSGetTime(void); /* 62,156,250 ticks a second */

/* The file system: client and command block are opaque to the caller. */
void FSInit(void);
int FSAddClient(void* client, u32 errorMask);
void FSInitCmdBlock(void* block);
int FSOpenFile(void* client, void* block, const char* path, const char* mode, u32* handle, u32 errorMask);
/* With size 1 the result counts bytes, and the sample takes a negative one as nothing read. It
   asks for 127 so that its 128-byte line keeps room for the terminator. */
int FSReadFile(void* client, void* block, void* buffer, u32 size, u32 count, u32 handle, u32 flag, u32 errorMask);
int FSCloseFile(void* client, void* block, u32 handle, u32 errorMask);

typedef struct {
  u32 renderer, reserved, pipeline;
} AXInitParams;
/* endOffset names the last sample, not one past it: 480 samples looped from the start use 0 and
   479. */
typedef struct {
  unsigned short format, loopFlag;
  u32 loopOffset, endOffset, currentOffset;
  const void* samples;
} AXVoiceOffsets;
typedef struct {
  unsigned short volume;
  short delta;
} AXVoiceVe;
void AXInitWithParams(const AXInitParams* params);
void* AXAcquireVoice(u32 priority, void* callback, u32 context);
void AXSetVoiceOffsets(void* voice, const AXVoiceOffsets* offsets);
void AXSetVoiceSrcType(void* voice, u32 type);
void AXSetVoiceVe(void* voice, const AXVoiceVe* ve);
int AXSetVoiceDeviceMix(void* voice, u32 device, u32 index, const unsigned short* mix);
void AXSetVoiceState(void* voice, u32 state);
u32 AXGetVoiceLoopCount(void* voice);

void* MEMGetBaseHeapHandle(u32 arena);
void* MEMAllocFromExpHeapEx(void* heap, u32 size, int alignment);

/* GX2Surface, then the colour buffer's view and register words. */
typedef struct {
  /* With 4-byte pointers the record is 29 words, 0x74 bytes, without padding, so the fields after
     a leading surface start there. */
  u32 dim, width, height, depth, numLevels, format, aa, use, imageSize;
  void* image;
  u32 mipSize;
  void* mips;
  u32 tileMode, swizzle, alignment, pitch, mipOffset[13];
} GX2Surface;
typedef struct {
  GX2Surface surface;
  u32 viewMip, viewFirstSlice, viewNumSlices;
  void* aaBuffer;
  u32 aaSize, regs[5];
} GX2ColorBuffer;
void GX2Init(const u32* attributes);
/* Must run before the image is allocated, as it supplies imageSize, alignment and pitch. Pitch can
   exceed width, so in a linear 4-byte format texel (x, y) lies at 4 * (y * pitch + x). */
void GX2CalcSurfaceSizeAndAlignment(GX2Surface* surface);
void GX2InitColorBufferRegs(GX2ColorBuffer* buffer);
void GX2ClearColor(GX2ColorBuffer* buffer, float r, float g, float b, float a);
void GX2CopyColorBufferToScanBuffer(const GX2ColorBuffer* buffer, u32 target);
void GX2SwapScanBuffers(void);
/* The sample compares flips with swaps before each GX2WaitForFlip, so it does not wait once every
   swap has been shown. */
void GX2GetSwapStatus(u32* swaps, u32* flips, unsigned long long* lastFlip, unsigned long long* lastVsync);
void GX2WaitForFlip(void);
int GX2DrawDone(void);

/* The scene's calls. Records the sample fills word by word are plain u32 arrays. */
typedef struct {
  GX2Surface surface;
  u32 viewFirstMip, viewNumMips, viewFirstSlice, viewNumSlices, compSel, regs[5];
} GX2Texture;
typedef struct {
  /* Each byte of mask picks one component, with 4 for constant 0 and 5 for constant 1: 0x00010405
     turns two floats into (x, y, 0, 1). */
  u32 location, buffer, offset, format, type, divisor, mask, endianSwap;
} GX2AttribStream;
void GX2CalcTVSize(u32 renderMode, u32 format, u32 bufferingMode, u32* size, u32* scaleNeeded);
void GX2SetTVBuffer(void* buffer, u32 size, u32 renderMode, u32 format, u32 bufferingMode);
void GX2SetupContextStateEx(void* state, u32 enableProfiling);
void GX2SetContextState(void* state);
void GX2SetColorBuffer(const GX2ColorBuffer* buffer, u32 target);
void GX2SetViewport(float x, float y, float width, float height, float nearZ, float farZ);
void GX2SetScissor(u32 x, u32 y, u32 width, u32 height);
void GX2SetDepthOnlyControl(u32 depthTest, u32 depthWrite, u32 compare);
u32 GX2CalcFetchShaderSizeEx(u32 attributes, u32 type, u32 tessellation);
void GX2InitFetchShaderEx(u32* shader, void* program, u32 attributes, const GX2AttribStream* streams, u32 type,
                          u32 tessellation);
void GX2SetFetchShader(const u32* shader);
void GX2SetVertexShader(const u32* shader);
void GX2SetPixelShader(const u32* shader);
void GX2SetAttribBuffer(u32 index, u32 size, u32 stride, const void* buffer);
void GX2DrawEx(u32 mode, u32 count, u32 firstVertex, u32 instances);
void GX2InitTextureRegs(GX2Texture* texture);
void GX2SetPixelTexture(const GX2Texture* texture, u32 unit);
void GX2InitSampler(u32* sampler, u32 clamp, u32 filter);
void GX2SetPixelSampler(const u32* sampler, u32 unit);
/* Belongs after the CPU's writes to a buffer and before the GPU's reads, because the GPU does not
   look into the CPU's cache. */
void GX2Invalidate(u32 mode, void* buffer, u32 size);
void GX2WaitForVsync(void);
#endif
