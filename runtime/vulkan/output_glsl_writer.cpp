// Writes the GLSL of the built-in window output shaders into a folder, for the build to
// compile to SPIR-V: the text comes from the same sources the renderer would compile at run time.
#include <fstream>
#include <iostream>
#include <string>

#include "vulkan/output_shader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: output_glsl_writer <folder>\n";
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    std::string text;
  } files[] = {
      {"output_builtin.vert", RendererOutputShader::BuildVertexSource(false)},
      {"output_builtin_copy.frag", RendererOutputShader::BuildFragmentSource(RendererOutputShader::kCopyBody)},
      {"output_builtin_bicubic.frag", RendererOutputShader::BuildFragmentSource(RendererOutputShader::kBicubicBody)},
      {"output_builtin_hermite.frag", RendererOutputShader::BuildFragmentSource(RendererOutputShader::kHermiteBody)},
  };
  for (const auto& f : files) {
    const std::string path = dir + "/" + f.name;
    // The folder comes as the system's narrow argument and is opened in the same narrow form.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);  // native text
    out << f.text;
    out.close();
    if (!out) {
      std::cerr << "output_glsl_writer: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
