#version 450
// Two triangles over the window, as the runtime's output shaders draw them.
layout(location = 0) out vec2 passUV;

void main() {
  const vec2 corners[6] = vec2[6](vec2(1.0, 1.0), vec2(-1.0, 1.0), vec2(-1.0, -1.0),
                                  vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0));
  vec2 p = corners[gl_VertexIndex];
  passUV = vec2((p.x + 1.0) / 2.0, (p.y + 1.0) / 2.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
