#version 450
// The copy filter: one sample of the source image per window pixel.
layout(location = 0) in vec2 passUV;
layout(binding = 0) uniform sampler2D textureSrc;
layout(location = 0) out vec4 colorOut0;

void main() { colorOut0 = vec4(texture(textureSrc, passUV).rgb, 1.0); }
