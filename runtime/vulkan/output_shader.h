// The window output shaders: a vertex shader covering the window with two triangles and a
// fragment shader that samples the game's image with one filter (copy, bicubic B-spline,
// Hermite), then applies the picture options (FXAA, sharpening, sRGB encoding, gamma, grade).
#pragma once
#include <span>
#include <string>

#include "base/types.h"
#include "latte/renderer.h"

class LatteTextureView;

// The std140 block "parameters" of every output fragment shader.
struct OutputShaderParameters {
  float textureSrcResolution[2];
  float nativeResolution[2];
  float outputResolution[2];
  u32 applySRGBEncoding;
  float targetGamma;
  float displayGamma;
  float ksFxaa;
  float ksSharpen;
  float ksBrightness;
  float ksContrast;
  float ksSaturation;
  float ksGamma;
};
static_assert(sizeof(OutputShaderParameters) == 60);

class RendererOutputShader {
 public:
  // Both stages compiled when the project was built.
  RendererOutputShader(std::span<const u32> vertexSpirv, std::span<const u32> fragmentSpirv);
  virtual ~RendererOutputShader();
  RendererOutputShader(const RendererOutputShader&) = delete;
  RendererOutputShader& operator=(const RendererOutputShader&) = delete;

  RendererShader* GetVertexShader() const { return m_vertexShader; }
  RendererShader* GetFragmentShader() const { return m_fragmentShader; }

  static std::string BuildVertexSource(bool flipped);
  static std::string BuildFragmentSource(const std::string& body);
  static void FillParameters(OutputShaderParameters& out, LatteTextureView* view, int width, int height,
                             bool padWindow);

  // GPU thread: at its start (after the renderer's initialisation) and on its exit path. The
  // scan-out step is handed the three instances.
  static void CreateBuiltins();
  static void DestroyBuiltins();

  static const char* const kCopyBody;
  static const char* const kBicubicBody;
  static const char* const kHermiteBody;

  static RendererOutputShader* s_copy_shader;
  static RendererOutputShader* s_bicubic_shader;
  static RendererOutputShader* s_hermite_shader;

 private:
  RendererShader* m_vertexShader = nullptr;
  RendererShader* m_fragmentShader = nullptr;
};
