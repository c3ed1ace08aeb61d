// Shared pieces of the shader translator tests: a register-file builder, fetch-shader
// records, translation of assembled programs and validation of the GLSL with glslang's and
// SPIR-V Tools' command-line validators.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "latte/fetch_shader.h"
#include "latte/gpu_registers.h"
#include "latte/shader_records.h"
#include "shaders/ps_input_table.h"
#include "shaders/text_buffer.h"
#include "shaders/translator.h"

namespace ks::test {

// A register file with the state most draws have: viewport scale on, colour output 0 on,
// Vulkan clip space.
struct Registers {
  std::vector<u32> r = std::vector<u32>(LATTE_REGISTER_COUNT + LATTE_SPECIAL_STATE_COUNT, 0);
  Registers() {
    r[0xA206] = 0x3F;        // PA_CL_VTE_CNTL: x, y, z scale and offset
    r[0xA08F] = 0xF;         // CB_SHADER_MASK
    r[0xA204] = 1u << 19;    // PA_CL_CLIP_CNTL: DX clip space
    r[0x2256] = 4;           // VGT_PRIMITIVE_TYPE: triangle list
  }
  Registers& set(u32 reg, u32 value) {
    r[reg] = value;
    return *this;
  }
  // Texture resource words of unit u of a stage (0 vertex, 1 pixel, 2 geometry).
  Registers& texture(u32 stage, u32 unit, u32 dim, bool integer = false) {
    u32 base = stage == 1 ? 0xE000 : stage == 0 ? 0xE460 : 0xE930;
    r[base + 7 * unit] = dim;
    r[base + 7 * unit + 4] = integer ? (1u << 8) : 0;
    return *this;
  }
  const u32* data() const { return r.data(); }
};

inline LatteTranslatorOptions default_options(bool geometry = false) { return {static_cast<u8>(geometry), 1, 0, 0}; }

// A fetch shader whose attributes the test lists.
struct FetchShader {
  LatteVertexFetch fetch{};
  FetchShader& attribute(LatteVertexFetchAttrib a);
};

LatteVertexFetchAttrib attrib(u8 semantic, u32 dataFormat, u8 numberFormat, u8 isSigned, u32 endianSwap, u8 buffer = 0,
                              std::array<u8, 4> sel = {0, 1, 2, 3});

// Sets the pixel-shader input table: one entry per semantic id.
void set_ps_inputs(const std::vector<u32>& semantics, bool flat = false);

struct Translation {
  LatteTranslatorOutput output{};
  LatteTranslatedShader* shader = nullptr;
  std::string text;
  ~Translation() { LatteTranslatedShader_Free(shader); }
  bool has_error() const { return shader->hasError != 0; }
};

std::unique_ptr<Translation> translate_ps(const std::vector<u32>& program, const Registers& regs,
                                          LatteTranslatorOptions options = default_options(), u64 hash = 0x1234);
std::unique_ptr<Translation> translate_vs(const std::vector<u32>& program, const Registers& regs, const FetchShader* fetch,
                                          LatteTranslatorOptions options = default_options(), u64 hash = 0x1234);
std::unique_ptr<Translation> translate_gs(const std::vector<u32>& program, const std::vector<u32>* copy, const Registers& regs,
                                          u32 vertexRingCount, LatteTranslatorOptions options = default_options(true),
                                          u64 hash = 0x1234);

// Empty when glslangValidator (Vulkan 1.1) and spirv-val accept the text; their messages
// otherwise. stage: "vert", "frag" or "geom".
std::string validate_glsl(const std::string& text, const std::string& stage);
// glslangValidator -q's reflection: byte offset of each ufBlock member.
std::string reflect_glsl(const std::string& text, const std::string& stage);

// Number of times needle occurs in text.
size_t count_of(const std::string& text, const std::string& needle);
}  // namespace ks::test
