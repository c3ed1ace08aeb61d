/*
 * Builds the three built-in output shaders from SPIR-V compiled into the program, hands them to
 * the scan-out step and fills the parameter block their fragment stage reads. Creation and
 * destruction run through hooks registered during static initialisation. The static pointers own
 * the three instances between those two calls, and each instance owns its two stage modules.
 */
#include "vulkan/output_shader.h"

#include <algorithm>

#include "gx2/init.h"
#include "latte/frame_end.h"
#include "latte/texture.h"
#include "latte/texture_view.h"
#include "settings/apply_settings.h"
#include "vulkan/shader_vk.h"
#include "vulkan/shaders/output_builtin_bicubic_frag.h"
#include "vulkan/shaders/output_builtin_copy_frag.h"
#include "vulkan/shaders/output_builtin_hermite_frag.h"
#include "vulkan/shaders/output_builtin_vert.h"
#include "vulkan/vulkan_renderer.h"

RendererOutputShader* RendererOutputShader::s_copy_shader = nullptr;
RendererOutputShader* RendererOutputShader::s_bicubic_shader = nullptr;
RendererOutputShader* RendererOutputShader::s_hermite_shader = nullptr;

namespace {
// The GPU thread reaches these through the frame-end hooks.
[[maybe_unused]] const bool g_hooked = [] {
  LatteFrame_OutputShaderHooks().create_builtins = RendererOutputShader::CreateBuiltins;
  LatteFrame_OutputShaderHooks().destroy_builtins = RendererOutputShader::DestroyBuiltins;
  return true;
}();

}  // namespace

RendererOutputShader::RendererOutputShader(std::span<const u32> vertexSpirv, std::span<const u32> fragmentSpirv) {
  m_vertexShader = new RendererShaderVk(0, vertexSpirv);
  m_fragmentShader = new RendererShaderVk(1, fragmentSpirv);
}

RendererOutputShader::~RendererOutputShader() {
  delete m_fragmentShader;
  delete m_vertexShader;
}

// For a 1280 x 720 texture overridden to 2560 x 1440, the source resolution is 2560 x 1440 and the
// native one stays 1280 x 720. The source size is kept at 1 or more because the shaders divide by
// it.
void RendererOutputShader::FillParameters(OutputShaderParameters& out, LatteTextureView* view, int width,
                                          int height, bool padWindow) {
  const LatteTexture* t = view->baseTexture;
  out.textureSrcResolution[0] = static_cast<float>(std::max(t->sizeOverridden ? t->effectiveWidth : t->width, 1));
  out.textureSrcResolution[1] = static_cast<float>(std::max(t->sizeOverridden ? t->effectiveHeight : t->height, 1));
  out.nativeResolution[0] = static_cast<float>(t->width);
  out.nativeResolution[1] = static_cast<float>(t->height);
  out.outputResolution[0] = static_cast<float>(width);
  out.outputResolution[1] = static_cast<float>(height);
  out.applySRGBEncoding = (padWindow ? GX2::DrcSrgb : GX2::TvSrgb) ? 1 : 0;
  // Equal gammas make the shader skip its power step, whose exponent would be 2.2 / 2.2 = 1.
  out.targetGamma = 2.2f;
  out.displayGamma = 2.2f;
  // The GamePad's picture is never filtered or graded.
  const auto& settings = ks::settings::render_settings();
  // The fixed values are the neutral ones: 0 switches off what is added, 1 leaves a factor or
  // exponent without effect.
  out.ksFxaa = padWindow ? 0.0f : settings.fxaa.load();
  out.ksSharpen = padWindow ? 0.0f : settings.sharpening.load();
  out.ksBrightness = padWindow ? 0.0f : settings.brightness.load();
  out.ksContrast = padWindow ? 1.0f : settings.contrast.load();
  out.ksSaturation = padWindow ? 1.0f : settings.saturation.load();
  out.ksGamma = padWindow ? 1.0f : settings.gamma.load();
}

// Without a renderer the pointers stay null. Call it once before each DestroyBuiltins, since it
// overwrites the pointers without deleting what they held.
void RendererOutputShader::CreateBuiltins() {
  if (!VulkanRenderer::Current()) return;
  // Compiled when the project was built from the same text, so a start runs no glslang for them.
  const std::span<const u32> vertex(kBuiltinOutputVertSpv);
  s_copy_shader = new RendererOutputShader(vertex, kBuiltinCopyFragSpv);
  s_bicubic_shader = new RendererOutputShader(vertex, kBuiltinBicubicFragSpv);
  s_hermite_shader = new RendererOutputShader(vertex, kBuiltinHermiteFragSpv);
  LatteFrame_SetOutputShaders(s_copy_shader, s_bicubic_shader, s_hermite_shader);
}

// The order matters: the scan-out step lets go of the shaders first, then the renderer forgets
// them, and only then are they deleted. The pointers end up null, so a repeated call deletes
// nothing.
void RendererOutputShader::DestroyBuiltins() {
  LatteFrame_SetOutputShaders(nullptr, nullptr, nullptr);
  if (VulkanRenderer* r = VulkanRenderer::Current()) {
    // Recorded blits may still use the pipelines made from these modules.
    for (RendererOutputShader* shader : {s_copy_shader, s_bicubic_shader, s_hermite_shader})
      if (shader) r->ForgetOutputShader(shader);
  }
  delete s_copy_shader;
  delete s_bicubic_shader;
  delete s_hermite_shader;
  s_copy_shader = s_bicubic_shader = s_hermite_shader = nullptr;
}
