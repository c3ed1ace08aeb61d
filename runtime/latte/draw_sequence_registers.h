// Every register a set packet can reach (0x2000-0xFFFF, whatever the packet's own block),
// and what a changed value does to a draw sequence. The fast draw keeps the first draw's
// shaders (and their recorded state), pipeline, descriptor sets, render targets, viewport and
// scissor; it reads again per draw only the draw's arguments, the index data and type, the
// instance count and what the change masks and flags name. So a register either is one of
// those, or a change ends the sequence after its packet. Unchanged values never end one.
#pragma once
#include "base/types.h"

enum class LatteSequenceRegister : u8 {
  Ends,                    // a changed value ends the sequence
  DrawArgument,            // read again by every draw
  PixelConstants,          // sets the pixel-constants flag
  VertexConstants,         // sets the vertex-constants flag
  VertexBuffers,           // sets bit (register - first) / 7 of the vertex-buffer mask
  VertexUniformBuffers,    // the same in the vertex stage's uniform-buffer mask
  PixelUniformBuffers,     // pixel stage
  GeometryUniformBuffers,  // geometry stage
};

struct LatteSequenceRegisterRow {
  u32 first, last;  // inclusive
  LatteSequenceRegister action;
  const char* what;
};

// Sorted, contiguous, from 0x2000 to 0xFFFF.
inline constexpr LatteSequenceRegisterRow kLatteSequenceRegisters[] = {
    // VGT_PRIMITIVE_TYPE 0x2256: the vertex shader's points switch, the geometry shader's input,
    // the draw-state key and the pipeline's topology. SQ_CONFIG 0x2300: constants from registers
    // or buffers. Border colours 0x2900-0x2A47: the descriptor sets' samplers. The shader-mode
    // words beside them, and offsets past the block, up to the context registers.
    {0x2000, 0x9FFF, LatteSequenceRegister::Ends, "configuration registers"},
    // Targets, viewport, scissor, pipeline state, program addresses, the shaders' state.
    {0xA000, 0xBFFF, LatteSequenceRegister::Ends, "context registers"},
    {0xC000, 0xC3FF, LatteSequenceRegister::PixelConstants, "pixel constants"},
    {0xC400, 0xC7FF, LatteSequenceRegister::VertexConstants, "vertex constants"},
    // The fast draw uploads no constants for the geometry stage.
    {0xC800, 0xCBFF, LatteSequenceRegister::Ends, "geometry constants"},
    {0xCC00, 0xDFFF, LatteSequenceRegister::Ends, "past the constants"},
    {0xE000, 0xE07D, LatteSequenceRegister::Ends, "pixel textures"},
    {0xE07E, 0xE24F, LatteSequenceRegister::Ends, "other pixel resources"},
    {0xE250, 0xE2BF, LatteSequenceRegister::PixelUniformBuffers, "pixel uniform buffers"},
    {0xE2C0, 0xE45F, LatteSequenceRegister::Ends, "other pixel resources"},
    {0xE460, 0xE4DD, LatteSequenceRegister::Ends, "vertex textures"},
    {0xE4DE, 0xE7DF, LatteSequenceRegister::Ends, "other vertex resources"},
    {0xE7E0, 0xE84F, LatteSequenceRegister::VertexUniformBuffers, "vertex uniform buffers"},
    {0xE850, 0xE8BF, LatteSequenceRegister::Ends, "other vertex resources"},
    // Rebound by the mask; their strides are checked against the pipeline's layout.
    {0xE8C0, 0xE92F, LatteSequenceRegister::VertexBuffers, "vertex buffers"},
    {0xE930, 0xE9AD, LatteSequenceRegister::Ends, "geometry textures"},
    {0xE9AE, 0xECAF, LatteSequenceRegister::Ends, "other geometry resources"},
    {0xECB0, 0xED1F, LatteSequenceRegister::GeometryUniformBuffers, "geometry uniform buffers"},
    {0xED20, 0xEFFF, LatteSequenceRegister::Ends, "other resources"},
    // The descriptor sets' samplers.
    {0xF000, 0xF3FB, LatteSequenceRegister::Ends, "samplers"},
    {0xF3FC, 0xF3FD, LatteSequenceRegister::DrawArgument, "base vertex and first instance"},
    // Loop constants 0xF880-0xF8DF are in the shaders' recorded state.
    {0xF3FE, 0xFFFF, LatteSequenceRegister::Ends, "control, loop and other constants"},
};

constexpr bool LatteSequenceRegisters_Contiguous() {
  u32 next = 0x2000;
  for (const LatteSequenceRegisterRow& row : kLatteSequenceRegisters) {
    if (row.first != next || row.last < row.first) return false;
    next = row.last + 1;
  }
  return next == 0x10000;
}
static_assert(LatteSequenceRegisters_Contiguous(), "every register a set packet reaches has one row");
