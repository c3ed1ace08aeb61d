// The boot screen shown while the shader cache loads: the game's boot images from its meta
// folder, scaled to each window with their aspect ratio kept, redrawn at most every 50 ms
// between loading steps.
#pragma once
#include <functional>
#include <vector>

#include "base/types.h"

struct TgaImage {
  u8 imageType;
  s16 width;
  s16 height;
  u8 bitsPerPixel;
  std::vector<u8> rgb;  // width * height * 3, rows in file order
};

// Uncompressed true-colour TGA only.
bool TgaImage_Decode(const std::vector<u8>& file, TgaImage& image);
// The bars around an image of reference size (w, h) fitted into a display of (dw, dh).
void LatteShaderCache_BootMargins(float dw, float dh, float w, float h, float& mx, float& my);

// The overlay texture of "bootTvTex.tga" (tv) or "bootDRCTex.tga", or null.
void* LatteShaderCache_LoadBootTexture(bool tv);
void LatteShaderCache_DrawBootBackground(void* texture, float referenceWidth, float referenceHeight);
// Calls step until it returns false, redrawing both windows' boot images in between.
void LatteShaderCache_RunBootScreen(const std::function<bool()>& step, void* tvTexture, void* padTexture);

// Test seam: the clock the redraw interval is measured with, in nanoseconds (steady clock
// when empty).
extern std::function<u64()> g_bootScreenClock;
