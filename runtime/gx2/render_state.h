// Render-state exports: alpha test, colour control, culling and polygon modes, polygon
// offset, clipping, viewport, scissor, depth and stencil, channel masks, blending, point
// size and primitive restart. Init exports fill the game's register records, Set exports
// write SET_CONTEXT_REG packets; the GPU register file is the only home of this state.
#pragma once
#include "base/types.h"

namespace GX2 {
// The operations the default state is built from.
void SetAlphaTest(u32 enable, u32 function, f32 reference);
void SetColorControl(u32 logic_op, u32 blend_mask, u32 multi_write, u32 color_buffer_enable);
void SetPolygonControl(u32 front_face, u32 cull_front, u32 cull_back, u32 poly_mode, u32 front_mode, u32 back_mode,
                       u32 offset_front, u32 offset_back, u32 offset_point_line);
void SetPolygonOffset(f32 front_offset, f32 front_scale, f32 back_offset, f32 back_scale, f32 clamp);
void SetRasterizerClipControlEx(u32 rasterizer, u32 depth_clip, u32 half_z);
void SetPrimitiveRestartIndex(u32 index);
void SetTargetChannelMasks(const u32 masks[8]);
void SetBlendConstantColor(f32 r, f32 g, f32 b, f32 a);
void SetPointSize(f32 width, f32 height);
void SetPointLimits(f32 minimum, f32 maximum);
void SetSpecialState(u32 id, u32 enable);

void RegisterRenderStateExports();
}  // namespace GX2
