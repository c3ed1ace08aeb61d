/* The sample title's scene, shared by its PowerPC build and the host's reference rasteriser:
   a clear colour, a triangle with per-vertex colours and a textured quad. Nothing in it is
   symmetric (positions, colours, texels), so a flipped axis or swapped channels show.
   Positions are in normalised device coordinates (y up) of a 640 x 480 target; changing
   anything here means remaking the reference picture (see tests/tools/scene_raster.cpp). */
#ifndef SAMPLE_SCENE_H
#define SAMPLE_SCENE_H

#define SCENE_WIDTH 640
#define SCENE_HEIGHT 480
#define SCENE_TEXTURE_SIZE 8

/* 8-bit values, so the cleared picture holds exactly them. */
#define SCENE_CLEAR_R 40
#define SCENE_CLEAR_G 70
#define SCENE_CLEAR_B 110

/* Per-vertex colour, 12 bytes: two floats and four bytes in memory order R, G, B, A. */
typedef struct {
  float x, y;
  unsigned char r, g, b, a;
} SceneColourVertex;

/* Textured vertex, 16 bytes: position and texture coordinates (v = 0 is the texture's first row). */
typedef struct {
  float x, y, u, v;
} SceneTextureVertex;

/* In window pixels (x right, y down): (60.25, 45.75), (300.25, 110.75), (121, 415); the
   centroid is the centre of pixel (160, 190). */
static const SceneColourVertex scene_triangle[3] = {
    {60.25f / 320.0f - 1.0f, 1.0f - 45.75f / 240.0f, 250, 20, 10, 255},
    {300.25f / 320.0f - 1.0f, 1.0f - 110.75f / 240.0f, 30, 240, 66, 255},
    {121.0f / 320.0f - 1.0f, 1.0f - 415.0f / 240.0f, 20, 43, 233, 255},
};

/* A quad drawn as QUADS: top left, top right, bottom right, bottom left; in window pixels
   x 400-520, y 30-390, so each texel covers 15 x 45 pixels. */
static const SceneTextureVertex scene_quad[4] = {
    {0.25f, 0.875f, 0.0f, 0.0f},
    {0.625f, 0.875f, 1.0f, 0.0f},
    {0.625f, -0.625f, 1.0f, 1.0f},
    {0.25f, -0.625f, 0.0f, 1.0f},
};

/* The texel at column x, row y (RGBA8): red grows along x, green along y, blue falls with
   both, so a transposed or mirrored texture differs. */
#define SCENE_TEXEL_R(x, y) (unsigned char)(16 + 30 * (x))
#define SCENE_TEXEL_G(x, y) (unsigned char)(8 + 31 * (y))
#define SCENE_TEXEL_B(x, y) (unsigned char)(250 - 20 * (x) - 9 * (y))
#define SCENE_TEXEL_A(x, y) (unsigned char)255

#endif
