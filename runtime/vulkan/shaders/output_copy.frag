#version 430
// The renderer's own copy output: the source sampled at passUV, then the picture options.
layout(location = 0) in vec2 passUV;
layout(binding = 0) uniform sampler2D textureSrc;
layout(location = 0) out vec4 colorOut0;

layout(binding = 1, std140) uniform parameters {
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

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec3 ksFxaaColor(vec2 uv) {
  vec2 rcp = 1.0 / textureSrcResolution;
  vec3 nw = texture(textureSrc, uv + vec2(-1.0, -1.0) * rcp).rgb;
  vec3 ne = texture(textureSrc, uv + vec2(1.0, -1.0) * rcp).rgb;
  vec3 sw = texture(textureSrc, uv + vec2(-1.0, 1.0) * rcp).rgb;
  vec3 se = texture(textureSrc, uv + vec2(1.0, 1.0) * rcp).rgb;
  vec3 m = texture(textureSrc, uv).rgb;
  float lNW = luma(nw), lNE = luma(ne), lSW = luma(sw), lSE = luma(se), lM = luma(m);
  float lumaMin = min(lM, min(min(lNW, lNE), min(lSW, lSE)));
  float lumaMax = max(lM, max(max(lNW, lNE), max(lSW, lSE)));
  vec2 dir = vec2(-((lNW + lNE) - (lSW + lSE)), (lNW + lSW) - (lNE + lSE));
  float dirReduce = max((lNW + lNE + lSW + lSE) * 0.25 / 8.0, 1.0 / 128.0);
  dir = clamp(dir / (min(abs(dir.x), abs(dir.y)) + dirReduce), -8.0, 8.0) * rcp;
  vec3 a = 0.5 * (texture(textureSrc, uv + dir * (1.0 / 3.0 - 0.5)).rgb +
                  texture(textureSrc, uv + dir * (2.0 / 3.0 - 0.5)).rgb);
  vec3 b = 0.5 * a + 0.25 * (texture(textureSrc, uv - 0.5 * dir).rgb + texture(textureSrc, uv + 0.5 * dir).rgb);
  float lB = luma(b);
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

void outputShader() { colorOut0 = vec4(texture(textureSrc, passUV).rgb, 1.0); }

#ifdef KS_NEUTRAL
// Built for draws whose options are all neutral (no FXAA, sharpening or sRGB encoding, equal
// gammas, the neutral grade): every step after the filter leaves the colour as it is.
void main() {
  outputShader();
  colorOut0.rgb = clamp(colorOut0.rgb, 0.0, 1.0);
}
#else
void main() {
  outputShader();
  if (ksFxaa * ksLive() > 0.0) colorOut0.rgb = ksFxaaColor(passUV);
  colorOut0.rgb = ksPost(colorOut0.rgb);
  if (float(applySRGBEncoding) * ksLive() > 0.0) colorOut0 = vec4(sRGBEncode(colorOut0.rgb), 1.0);
  // The steps that change nothing at their default values are skipped (an exponent of 1, the
  // neutral grade): the output stays the same, drawn with far less work per pixel.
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
#endif
