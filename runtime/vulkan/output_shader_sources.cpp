/*
 * Holds the GLSL text of the output shaders and joins it into complete sources. A fragment shader
 * is one shared prefix, with the inputs, the parameter block and main, followed by a body that
 * defines outputShader and so picks the filter. The bicubic body folds 16 texels into four samples
 * and therefore relies on a linear sampler, while the Hermite body reads 16 texel centres itself.
 * With a width of 4 and passUV.x at 0.5, its base is 0.375, the centre of the second texel, and
 * its blend factor is 0.5.
 */
#include "vulkan/output_shader.h"

// The GLSL of the window output shaders, kept apart from the renderer so that the build can
// compile the built-in ones to SPIR-V ahead of time from this same text.

namespace {
const char* const kFragmentPrefix = R"(#version 430
#ifdef VULKAN
#define PARAMETERS_BINDING 1
#else
#define PARAMETERS_BINDING 0
#endif
layout(location = 0) in vec2 passUV;
layout(binding = 0) uniform sampler2D textureSrc;
layout(location = 0) out vec4 colorOut0;

layout(binding = PARAMETERS_BINDING, std140) uniform parameters {
  vec2 textureSrcResolution;
  vec2 nativeResolution;
  vec2 outputResolution;
  bool applySRGBEncoding;
  float targetGamma;
  float displayGamma;
  float ksFxaa;
  float ksSharpen;
  float ksBrightness;
  float ksContrast;
  float ksSaturation;
  float ksGamma;
};

// Always 1. The branches on parameters test them through it: lavapipe inlines parameter values
// that decide a branch into the shader, compiling (and never freeing) a new one for each draw;
// a texture size is nothing it can inline.
float ksLive() { return float(textureSize(textureSrc, 0).x > 0); }

float ksLuma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec3 ksFxaaColor(vec2 uv) {
  vec2 rcp = 1.0 / textureSrcResolution;
  vec3 nw = texture(textureSrc, uv + vec2(-1.0, -1.0) * rcp).rgb;
  vec3 ne = texture(textureSrc, uv + vec2(1.0, -1.0) * rcp).rgb;
  vec3 sw = texture(textureSrc, uv + vec2(-1.0, 1.0) * rcp).rgb;
  vec3 se = texture(textureSrc, uv + vec2(1.0, 1.0) * rcp).rgb;
  vec3 m = texture(textureSrc, uv).rgb;
  float lNW = ksLuma(nw), lNE = ksLuma(ne), lSW = ksLuma(sw), lSE = ksLuma(se), lM = ksLuma(m);
  float lumaMin = min(lM, min(min(lNW, lNE), min(lSW, lSE)));
  float lumaMax = max(lM, max(max(lNW, lNE), max(lSW, lSE)));
  vec2 dir = vec2(-((lNW + lNE) - (lSW + lSE)), (lNW + lSW) - (lNE + lSE));
  float dirReduce = max((lNW + lNE + lSW + lSE) * 0.25 / 8.0, 1.0 / 128.0);
  dir = clamp(dir / (min(abs(dir.x), abs(dir.y)) + dirReduce), -8.0, 8.0) * rcp;
  vec3 a = 0.5 * (texture(textureSrc, uv + dir * (1.0 / 3.0 - 0.5)).rgb +
                  texture(textureSrc, uv + dir * (2.0 / 3.0 - 0.5)).rgb);
  vec3 b = 0.5 * a + 0.25 * (texture(textureSrc, uv - 0.5 * dir).rgb + texture(textureSrc, uv + 0.5 * dir).rgb);
  float lB = ksLuma(b);
  return (lB < lumaMin || lB > lumaMax) ? a : b;
}

vec3 ksPost(vec3 c) {
  if (ksSharpen * ksLive() <= 0.0) return c;
  vec2 t = 1.0 / textureSrcResolution;
  vec3 n = texture(textureSrc, passUV + vec2(0.0, -t.y)).rgb + texture(textureSrc, passUV + vec2(0.0, t.y)).rgb +
           texture(textureSrc, passUV + vec2(-t.x, 0.0)).rgb + texture(textureSrc, passUV + vec2(t.x, 0.0)).rgb;
  return clamp(c + (texture(textureSrc, passUV).rgb - n / 4.0) * ksSharpen * 1.5, 0.0, 1.0);
}

vec3 ksGrade(vec3 c) {
  c = pow(max(c, vec3(0.0)), vec3(1.0 / ksGamma));
  c = (c - 0.5) * ksContrast + 0.5 + ksBrightness;
  float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
  return clamp(mix(vec3(l), c, ksSaturation), 0.0, 1.0);
}

vec3 sRGBEncode(vec3 x) {
  vec3 low = 12.92 * x;
  vec3 high = 1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055;
  return mix(high, low, vec3(lessThanEqual(x, vec3(0.0031308))));
}

void outputShader();

void main() {
  outputShader();
  if (ksFxaa * ksLive() > 0.0) colorOut0.rgb = ksFxaaColor(passUV);
  colorOut0.rgb = ksPost(colorOut0.rgb);
  if (float(applySRGBEncoding) * ksLive() > 0.0) colorOut0 = vec4(sRGBEncode(colorOut0.rgb), 1.0);
  // Steps that change nothing at their default values are skipped: the same picture with
  // less work per pixel.
  if (displayGamma * ksLive() > 0.0) {
    if (targetGamma * ksLive() != displayGamma) colorOut0 = pow(colorOut0, vec4(targetGamma / displayGamma));
  } else {
    colorOut0 = vec4(sRGBEncode(pow(colorOut0.rgb, vec3(targetGamma))), 1.0);
  }
  if (ksLive() * ksGamma != 1.0 || ksLive() * ksContrast != 1.0 || ksLive() * ksBrightness != 0.0 ||
      ksLive() * ksSaturation != 1.0)
    colorOut0.rgb = ksGrade(colorOut0.rgb);
  else
    colorOut0.rgb = clamp(colorOut0.rgb, 0.0, 1.0);
}
)";
}  // namespace

// Takes one sample, so any smoothing when the image is scaled comes from the sampler. Like the
// other bodies it must write all of colorOut0, which main reads and changes afterwards.
const char* const RendererOutputShader::kCopyBody = R"(
void outputShader() { colorOut0 = vec4(texture(textureSrc, passUV).rgb, 1.0); }
)";

// A B-spline through four bilinear samples.
const char* const RendererOutputShader::kBicubicBody = R"(
vec4 cubic(float x) {
  float x2 = x * x;
  float x3 = x2 * x;
  return vec4(-x3 + 3.0 * x2 - 3.0 * x + 1.0, 3.0 * x3 - 6.0 * x2 + 4.0, -3.0 * x3 + 3.0 * x2 + 3.0 * x + 1.0, x3) /
         6.0;
}

void outputShader() {
  vec4 texel = vec4(1.0 / textureSrcResolution, textureSrcResolution);
  vec2 p = passUV * texel.zw - 0.5;
  vec2 f = fract(p);
  vec2 i = p - f;
  vec4 wx = cubic(f.x);
  vec4 wy = cubic(f.y);
  vec4 c = vec4(i.x - 0.5, i.x + 1.5, i.y - 0.5, i.y + 1.5);
  vec4 s = vec4(wx.x + wx.y, wx.z + wx.w, wy.x + wy.y, wy.z + wy.w);
  vec4 o = c + vec4(wx.y, wx.w, wy.y, wy.w) / s;
  vec3 s0 = texture(textureSrc, vec2(o.x, o.z) * texel.xy).rgb;
  vec3 s1 = texture(textureSrc, vec2(o.y, o.z) * texel.xy).rgb;
  vec3 s2 = texture(textureSrc, vec2(o.x, o.w) * texel.xy).rgb;
  vec3 s3 = texture(textureSrc, vec2(o.y, o.w) * texel.xy).rgb;
  float sx = s.x / (s.x + s.y);
  float sy = s.z / (s.z + s.w);
  colorOut0 = vec4(mix(mix(s3, s2, sx), mix(s1, s0, sx), sy), 1.0);
}
)";

// Bicubic Hermite over a 4 x 4 grid of samples.
const char* const RendererOutputShader::kHermiteBody = R"(
vec3 CubicHermite(vec3 A, vec3 B, vec3 C, vec3 D, float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  vec3 a = -A / 2.0 + (3.0 * B) / 2.0 - (3.0 * C) / 2.0 + D / 2.0;
  vec3 b = A - (5.0 * B) / 2.0 + 2.0 * C - D / 2.0;
  vec3 c = -A / 2.0 + C / 2.0;
  vec3 d = B;
  return a * t3 + b * t2 + c * t + d;
}

vec3 hermiteRow(vec2 base, vec2 texel, float y, float t) {
  vec3 A = texture(textureSrc, base + vec2(-1.0, y) * texel).rgb;
  vec3 B = texture(textureSrc, base + vec2(0.0, y) * texel).rgb;
  vec3 C = texture(textureSrc, base + vec2(1.0, y) * texel).rgb;
  vec3 D = texture(textureSrc, base + vec2(2.0, y) * texel).rgb;
  return CubicHermite(A, B, C, D, t);
}

void outputShader() {
  vec2 size = textureSrcResolution;
  vec2 texel = 1.0 / size;
  vec2 p = passUV * size + 0.5;
  vec2 f = fract(p);
  vec2 base = floor(p) / size - texel / 2.0;
  vec3 r0 = hermiteRow(base, texel, -1.0, f.x);
  vec3 r1 = hermiteRow(base, texel, 0.0, f.x);
  vec3 r2 = hermiteRow(base, texel, 1.0, f.x);
  vec3 r3 = hermiteRow(base, texel, 2.0, f.x);
  colorOut0 = vec4(CubicHermite(r0, r1, r2, r3, f.y), 1.0);
}
)";

// The corners come from gl_VertexIndex, so the shader needs no vertex buffer, and a draw of six
// vertices covers the window. The output at location 0 must match the passUV input of the fragment
// prefix.
std::string RendererOutputShader::BuildVertexSource(bool flipped) {
  std::string s = R"(#version 450
layout(location = 0) out vec2 passUV;
out gl_PerVertex { vec4 gl_Position; };

void main() {
  const vec2 corners[6] = vec2[6](vec2(1.0, 1.0), vec2(-1.0, 1.0), vec2(-1.0, -1.0),
                                  vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0));
  vec2 p = corners[gl_VertexIndex % 6];
)";
  // Maps clip space from -1..1 to 0..1. The corner (-1, -1) gets (0, 0) unflipped and (0, 1)
  // flipped; only the vertical coordinate differs. Both variants use p from the text above.
  s += flipped ? "  passUV = vec2((p.x + 1.0) / 2.0, (1.0 - p.y) / 2.0);\n"
               : "  passUV = vec2((p.x + 1.0) / 2.0, (p.y + 1.0) / 2.0);\n";
  // A w of 1 leaves p unchanged by the perspective divide. This piece also closes the main opened
  // in the first one.
  s += "  gl_Position = vec4(p, 0.0, 1.0);\n}\n";
  return s;
}

// The prefix has to come first: #version must precede all other code, and the body uses names the
// prefix declares. The body must define outputShader, which the prefix only declares and calls;
// without it the shader does not link.
std::string RendererOutputShader::BuildFragmentSource(const std::string& body) {
  return std::string(kFragmentPrefix) + body;
}

