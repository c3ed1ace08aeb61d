// GLSL of one stage (0 vertex, 1 pixel, 2 geometry) parsed and linked by glslang in process,
// as the renderer does: client Vulkan 1.1, SPIR-V 1.3.
#pragma once
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <cstdint>
#include <string>

namespace ks::test {
// The shader keeps a pointer to `text`, so the object neither moves nor copies.
struct GlslangLinked {
  GlslangLinked(const std::string& glsl, uint32_t stage)
      : language(stage == 0 ? EShLangVertex : stage == 1 ? EShLangFragment : EShLangGeometry),
        text(glsl.c_str()),
        shader(language) {
    static const bool initialized = glslang::InitializeProcess();
    (void)initialized;
    shader.setStrings(&text, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
    const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
      failed = "parse";
      log = shader.getInfoLog();
      return;
    }
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) {
      failed = "link";
      log = program.getInfoLog();
    }
  }
  GlslangLinked(const GlslangLinked&) = delete;
  GlslangLinked& operator=(const GlslangLinked&) = delete;

  EShLanguage language;
  const char* text;
  glslang::TShader shader;
  glslang::TProgram program;    // after the shader: it refers to it
  const char* failed = nullptr;  // "parse" or "link"; null when both passed
  std::string log;               // glslang's info log of the failed step
};
}  // namespace ks::test
