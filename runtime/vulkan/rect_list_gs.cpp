/*
 * Builds the GLSL text of a geometry shader that completes a triangle to a rectangle. The exports
 * of the vertex shader are first matched with the pixel shader's input table, and the resulting
 * list drives both the declarations and the copies in the strip. The generated code takes the
 * longest edge for the diagonal and emits the three given corners plus a computed one.
 * RectListGS_Generate passes the text to the shader compiler and returns once that compile has
 * ended.
 */
#include "vulkan/rect_list_gs.h"

#include <fmt/format.h>

#include <vector>

#include "shaders/ps_input_table.h"
#include "vulkan/shader_vk.h"

namespace {
struct Param {
  u32 semantic;
  u32 location;
  bool flat, linear;
};

// Parameters whose semantic the pixel shader reads, each semantic once: two exports with one
// semantic would declare the same variable twice, which no compiler accepts.
std::vector<Param> taking_part(u32 mask, const u32* registers, const LatteShaderPSInputTable& table) {
  std::vector<Param> out;
  for (u32 i = 0; i < 32; ++i) {
    if (!(mask & (1u << i))) continue;
    // Four 8-bit semantics share a register: export 5 is read from register 0xA186, bits 8 to 15.
    const u32 semantic = (registers[0xA185 + i / 4] >> (8 * (i % 4))) & 0xFF;
    bool duplicate = false;
    for (const Param& p : out) duplicate = duplicate || p.semantic == semantic;
    if (duplicate) continue;
    // The location is the row in the pixel shader's table, not the export number. An export
    // without a row there is dropped.
    for (u32 j = 0; j < table.count && j < 32; ++j) {
      if (table.import[j].semanticId != semantic) continue;
      out.push_back({semantic, j, table.import[j].flat == 1, table.import[j].linear == 1});
      break;
    }
  }
  return out;
}

// Writes one branch: corners a, b, c, then the computed one. b and c must be the ends of the
// diagonal, because the strip's second triangle is b, c and the new corner. The outputs are set
// again before each EmitVertex, since GLSL leaves them undefined after it.
void emit_strip(std::string& s, const std::vector<Param>& params, int a, int b, int c, char fn) {
  for (int v : {a, b, c}) {
    for (const Param& p : params)
      s += fmt::format("passParameterSem{}Out = passParameterSem{}In[{}];\r\n", p.semantic, p.semantic, v);
    s += fmt::format("gl_Position = gl_in[{}].gl_Position;\r\n", v);
    s += "EmitVertex();\r\n";
  }
  // The inputs go in as 0, 1, 2 whatever the strip order; fn alone selects the formula, the same
  // for parameters and position.
  for (const Param& p : params)
    s += fmt::format(
        "passParameterSem{}Out = gen4thVertex{}(passParameterSem{}In[0], passParameterSem{}In[1], "
        "passParameterSem{}In[2]);\r\n",
        p.semantic, fn, p.semantic, p.semantic, p.semantic);
  s += fmt::format("gl_Position = gen4thVertex{}(gl_in[0].gl_Position, gl_in[1].gl_Position, gl_in[2].gl_Position);\r\n",
                   fn);
  s += "EmitVertex();\r\n";
}
}  // namespace

std::string RectListGS_GenerateText(u32 mask, const u32* registers, const LatteShaderPSInputTable& table,
                                    const std::string& perVertexMembers) {
  const std::vector<Param> params = taking_part(mask, registers, table);
  std::string s;
  s += "#version 450\r\n";
  s += "layout(triangles) in;\r\n";
  s += "layout(triangle_strip) out;\r\n";
  s += "layout(max_vertices = 4) out;\r\n";
  // A vertex shader that declares its output block (the position alone) meets an input block
  // of the same members; the implicit one (four) would not match it.
  if (!perVertexMembers.empty()) s += "in gl_PerVertex\r\n{" + perVertexMembers + "} gl_in[];\r\n";
  for (int pass = 0; pass < 2; ++pass) {
    for (const Param& p : params) {
      s += fmt::format("layout(location = {}) ", p.location);
      if (p.flat) s += "flat ";
      if (p.linear) s += "noperspective ";
      if (pass == 0) s += fmt::format("in vec4 passParameterSem{}In[];\r\n", p.semantic);
      else s += fmt::format("out vec4 passParameterSem{}Out;\r\n", p.semantic);
    }
  }
  // With corners (0,0), (4,3), (4,0) edge 0-1 is longest (5), so A applies: (4,3) - ((4,0) -
  // (0,0)) = (0,3). B and C do the same for the diagonals 0-2 and 1-2.
  s += "vec4 gen4thVertexA(vec4 a, vec4 b, vec4 c)\r\n{\r\nreturn b - (c - a);\r\n}\r\n";
  s += "vec4 gen4thVertexB(vec4 a, vec4 b, vec4 c)\r\n{\r\nreturn c - (b - a);\r\n}\r\n";
  s += "vec4 gen4thVertexC(vec4 a, vec4 b, vec4 c)\r\n{\r\nreturn c + (b - a);\r\n}\r\n";
  s += "void main()\r\n{\r\n";
  s += "float dist0_1 = length(gl_in[1].gl_Position.xy - gl_in[0].gl_Position.xy);\r\n";
  s += "float dist0_2 = length(gl_in[2].gl_Position.xy - gl_in[0].gl_Position.xy);\r\n";
  s += "float dist1_2 = length(gl_in[2].gl_Position.xy - gl_in[1].gl_Position.xy);\r\n";
  // The comparisons are strict, so a tie for the longest edge ends in the last branch, diagonal
  // 1-2.
  s += "if(dist0_1 > dist0_2 && dist0_1 > dist1_2)\r\n{\r\n";
  emit_strip(s, params, 2, 1, 0, 'A');
  s += "} else if ( dist0_2 > dist0_1 && dist0_2 > dist1_2 ) {\r\n";
  emit_strip(s, params, 1, 2, 0, 'B');
  s += "} else {\r\n";
  emit_strip(s, params, 0, 1, 2, 'C');
  s += "}\r\n}\r\n";
  return s;
}

RendererShaderVk* RectListGS_Generate(const LatteTranslatedShader* vertexShader, const u32* registers) {
  const auto* vs = static_cast<const RendererShaderVk*>(vertexShader->rendererShader);
  const std::string text = RectListGS_GenerateText(vertexShader->parameterExportMask, registers,
                                                   *LatteShader_GetPSInputTable(), vs ? vs->perVertexMembers : std::string());
  // Type 2 is the geometry stage. The constructor queues the shader; CompileImmediately then
  // compiles it here or waits for the thread that took it. The caller receives the raw pointer.
  auto* shader = new RendererShaderVk(2, 0, 0, false, false, text);
  shader->CompileImmediately();
  return shader;
}
