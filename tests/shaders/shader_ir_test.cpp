// The standalone IR path: a vertex program with a fetch call, an ALU clause and two exports
// goes through analysis, builder, printer, allocator and GLSL writer.
#include <gtest/gtest.h>

#include "shaders/fixtures.h"
#include "shaders/shader_ir.h"

using namespace ks::test;

TEST(ShaderIR, VertexProgramRunsThroughThePath) {
  FetchShader fetch;
  fetch.attribute(attrib(0, 35, 2, 0, 2));
  la::Program p;
  p.add(la::cf(la::CALL_FS));
  p.alu(la::ALU, {group({la::op2(0x00, dst(2, 0), la::gpr(1, 0), la::cfile(3, 1)), la::op2(0x02, dst(2, 1), la::gpr(1, 1), la::literal(0))},
                        {0x40000000})});
  p.add(la::cf_export(la::EXPORT, 1, 60, 1));
  p.add(la::cf_export(la::EXPORT_DONE, 2, 0, 2, {0, 1, 4, 5}, 0, true));
  std::vector<u32> words = p.words();
  testing::internal::CaptureStdout();
  std::string glsl;
  EXPECT_EQ(ShaderIR_TranslateVertexShader(words.data(), static_cast<u32>(words.size() * 4), &fetch.fetch, &glsl), 0);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(printed, "--- Print IR function assembly ---"), 2u);
  EXPECT_NE(printed.find("IMPORT     ud"), std::string::npos) << printed;
  EXPECT_NE(printed.find("SWAP_ENDIAN"), std::string::npos);
  EXPECT_NE(printed.find("sym:0x"), std::string::npos);
  EXPECT_NE(printed.find("r0f"), std::string::npos);  // the second printing uses the GLSL names
  EXPECT_NE(glsl.find("= attrDataSem0.x;"), std::string::npos) << glsl;
  EXPECT_NE(glsl.find("= uf_remappedVS[3].y;"), std::string::npos) << glsl;
  EXPECT_NE(glsl.find("SET_POSITION(vec4("), std::string::npos) << glsl;
  EXPECT_NE(glsl.find("passParameterSem0 = vec4("), std::string::npos) << glsl;
  EXPECT_NE(glsl.find("uintBitsToFloat(1065353216u)"), std::string::npos) << glsl;  // select 5: 1.0
}
