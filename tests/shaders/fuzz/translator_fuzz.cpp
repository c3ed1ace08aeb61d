// libFuzzer target over the three translator entry points. Input: one byte of stage and
// options, 16 register values, one byte of pixel-shader inputs, two fetch-shader attributes,
// then the program words (for a geometry shader the second half is the copy shader).
// Every text the translator accepts must compile with glslang (in process, as the Vulkan
// path compiles it); one that does not is a failure of the target.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "latte/gpu_registers.h"
#include "shaders/ps_input_table.h"
#include "shaders/support/glslang_link.h"
#include "shaders/text_buffer.h"
#include "shaders/translator.h"

namespace {
constexpr uint32_t kRegisters[16] = {0x2256, 0xA29B, 0xA22B, 0xA232, 0xA08F, 0xA104, 0xA206, 0xA2AC,
                                     0xA2B5, 0xA0E0, 0xA185, 0xA1B4, 0xA204, 0xE000, 0xE460, 0xE930};
constexpr size_t kHeader = 1 + 16 * 4 + 1 + 2 * 8;

// Preprocess, parse and link as the renderer does: client Vulkan 1.1, SPIR-V 1.3.
void require_compiles(const std::string& glsl, uint32_t stage) {
  const ks::test::GlslangLinked r(glsl, stage);
  if (!r.failed) return;
  std::fprintf(stderr, "accepted text does not compile (%s):\n%s\n%s\n", r.failed, r.log.c_str(), glsl.c_str());
  std::abort();
}

// How many inputs ran and how many texts were accepted (each of them compiled), said at exit.
struct Counts {
  size_t inputs = 0, accepted = 0;
  ~Counts() { std::fprintf(stderr, "translator: %zu inputs, %zu accepted texts, all compiled\n", inputs, accepted); }
};
Counts g_counts;

uint32_t read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  static std::vector<u32> regs(LATTE_REGISTER_COUNT + LATTE_SPECIAL_STATE_COUNT);
  std::fill(regs.begin(), regs.end(), 0);
  uint8_t mode = data[0];
  for (int i = 0; i < 16; i++) regs[kRegisters[i]] = read32(data + 1 + 4 * i);
  LatteShaderPSInputTable* ps = LatteShader_GetPSInputTable();
  *ps = LatteShaderPSInputTable{};
  uint8_t inputs = data[65];
  ps->count = inputs & 7;
  for (uint32_t i = 0; i < ps->count; i++) ps->import[i] = {i == 0 && (inputs & 8) ? 0x40000000u : i * 3, 0, 0};
  ps->pointCoordEnable = (inputs >> 4) & 1;
  ps->pointCoordRegister = inputs >> 5;

  LatteVertexFetchAttrib attributes[2];
  for (int i = 0; i < 2; i++) {
    const uint8_t* a = data + 66 + 8 * i;
    attributes[i] = LatteVertexFetchAttrib{};
    attributes[i].bufferIndex = a[0] & 0x1F;
    attributes[i].semanticId = a[1];
    attributes[i].dataFormat = a[2] & 0x3F;
    attributes[i].numberFormat = a[3] & 3;
    attributes[i].isSigned = (a[3] >> 2) & 1;
    attributes[i].endianSwap = (a[3] >> 3) & 3;
    for (int c = 0; c < 4; c++) attributes[i].dstSel[c] = (a[4 + c / 2] >> (4 * (c & 1))) & 7;
  }
  LatteVertexFetch fetch{};
  LatteVertexFetchGroup group{};
  group.attributeCount = 2;
  group.flags = LATTE_FETCH_GROUP_PER_VERTEX;
  group.attributes = std::make_unique<LatteVertexFetchAttrib[]>(2);
  group.attributes[0] = attributes[0];
  group.attributes[1] = attributes[1];
  fetch.mainGroups.push_back(std::move(group));

  size_t words = (size - kHeader) / 4;
  // Exactly sized copies, so a read past a program is caught.
  std::unique_ptr<u32[]> program(new u32[words ? words : 1]);
  std::memcpy(program.get(), data + kHeader, words * 4);
  LatteTranslatorOptions options{static_cast<u8>((mode >> 2) & 1), 1, static_cast<u8>((mode >> 3) & 1),
                                 static_cast<u8>((mode >> 4) & 1)};
  LatteTranslatorOutput output;
  output.Reset();
  uint32_t stage = (mode & 3) == 0 ? 0 : (mode & 3) == 1 ? 1 : 2;
  switch (mode & 3) {
    case 0:
      LatteShaderTranslator_TranslateVertexShader(1, regs.data(), program.get(), static_cast<u32>(words * 4), &fetch, &options,
                                                  &output);
      break;
    case 1:
      LatteShaderTranslator_TranslatePixelShader(1, regs.data(), program.get(), static_cast<u32>(words * 4), &options, &output);
      break;
    default: {
      size_t first = words / 2;
      std::unique_ptr<u32[]> copy(new u32[words - first ? words - first : 1]);
      std::memcpy(copy.get(), program.get() + first, (words - first) * 4);
      options.useGeometryShader = 1;
      LatteShaderTranslator_TranslateGeometryShader(1, regs.data(), program.get(), static_cast<u32>(first * 4), copy.get(),
                                                    static_cast<u32>((words - first) * 4), mode >> 5, &options, &output);
    }
  }
  g_counts.inputs++;
  if (output.shader && !output.shader->hasError && output.shader->glslSource) {
    require_compiles(std::string(output.shader->glslSource->view()), stage);
    g_counts.accepted++;
  }
  LatteTranslatedShader_Free(output.shader);
  return 0;
}
