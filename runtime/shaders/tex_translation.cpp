// Texture and fetch clauses: samples, texel loads, gathers, size, level and gradient queries,
// gradient and cube-layer state, uniform-buffer and geometry-input fetches and memory reads.
// Where a lookup has no GLSL form for its texture kind the shader fails instead of writing
// text that cannot compile.
#include <cstdlib>
#include <string>

#include "host/lib_support.h"
#include "shaders/operands.h"

namespace {
constexpr u8 F = LATTE_TYPE_FLOAT, I = LATTE_TYPE_INT;

// Binds one instruction to the context and the output buffer. The helpers append straight to that
// buffer, so their call order is the order of the GLSL text, and a refusal leaves earlier appends
// in place.
struct Tex {
  LatteShaderContext* ctx;
  LatteTEXInstruction* in;
  ShaderTextBuffer* out;

  const char* dst() { return LatteShaderEmit_GetRegisterName(ctx, in->dstGpr, -1); }
  // Appends the written channel letters; returns their number.
  u32 mask() {
    // The letter comes from the destination position, not from the select: selects {2, 7, 0, 7}
    // append "xz" and return 2. swizzle() walks the same positions and appends "zx", so both sides
    // of an assignment have the same width.
    u32 n = 0;
    for (u32 i = 0; i < 4; i++)
      if (in->dstSel[i] <= 3) {
        out->add("xyzw"[i]);
        n++;
      }
    return n;
  }
  void swizzle(bool gather) {
    // A gather orders its four results differently, so the selects go through this table: selects
    // {0, 1, 2, 3} append "zxyw" instead of "xyzw".
    static constexpr u8 kGather[4] = {2, 0, 1, 3};
    for (u32 i = 0; i < 4; i++)
      if (in->dstSel[i] <= 3) out->add("xyzw"[gather ? kGather[in->dstSel[i]] : in->dstSel[i]]);
  }
  void src(u32 k, u8 t) {
    // A k above 3 is a mistake of the calling code and is fatal, while a bad select comes from the
    // program and only refuses the shader. Selects 4 and 5 are the constants 0 and 1; their int
    // view holds the float's bits, not the integer.
    if (k > 3) lib_bridge::fatal("lib_assert failed");
    u8 sel = in->srcSel[k];
    if (sel <= 3)
      LatteShaderEmit_WriteRegisterComponent(ctx, in->srcGpr, sel, t);
    else if (sel == 4)
      out->add(t == F ? "0.0" : "floatBitsToInt(0.0)");
    else if (sel == 5)
      out->add(t == F ? "1.0" : "floatBitsToInt(1.0)");
    else
      ctx->refuse(fmt::format("a source select {} that names no value in the {}", sel, LatteShaderTranslator_TEXPlace(in)));
  }
  // The float view of the source register with up to four channels.
  void srctext(std::initializer_list<u8> selects) {
    // Reads several channels through one swizzle, which cannot hold a constant as src() can. A
    // select above 3 therefore refuses the shader, and 'x' only fills its place. Selects {1, 0} of
    // an int register give intBitsToFloat(reg.yx).
    bool isInt = ctx->defaultRegisterType == I;
    if (isInt) out->add("intBitsToFloat(");
    out->add(LatteShaderEmit_GetRegisterName(ctx, in->srcGpr, -1));
    out->add('.');
    for (u8 s : selects) {
      if (s > 3) {
        ctx->refuse(fmt::format("a constant source select where a channel is needed in the {}", LatteShaderTranslator_TEXPlace(in)));
        out->add('x');
      } else {
        out->add("xyzw"[s]);
      }
    }
    if (isInt) out->add(')');
  }
  void unsupported(const char* what) {
    ctx->refuse(fmt::format("{} on texture unit {} (dimension {}) has no GLSL form (instruction {} in the {})", what,
                            in->resourceId, ctx->shader->textureUnitDim[in->resourceId < 18 ? in->resourceId : 0], in->opcode,
                            LatteShaderTranslator_TEXPlace(in)));
  }
  void refuse(const char* what) {
    ctx->refuse(fmt::format("{} (instruction {} in the {})", what, in->opcode, LatteShaderTranslator_TEXPlace(in)));
  }
};

// Axes whose coordinate is a position in the texture (not an array layer or a cube face).
u32 spatial_axes(u32 dim) { return dim == 2 ? 3 : (dim == 0 || dim == 4) ? 1 : dim == 3 ? 0 : 2; }

// One lookup of a texture unit, with what its form depends on.
struct Sample {
  Tex& t;
  u32 u;             // the texture unit
  u32 dim;
  u32 op;            // the opcode, a vertex program's SAMPLE_C_LZ taken as SAMPLE_C
  u32 axes;          // spatial_axes(dim)
  bool fetch;        // LD
  bool compare;      // SAMPLE_C, SAMPLE_C_L, SAMPLE_C_LZ
  bool hasOffset;    // any offset field set
  bool halfOffset;   // an odd offset on a spatial axis: it moves the coordinate
  bool adjusted;     // coordinates written axis by axis (unnormalised or half-texel offsets)
  bool offsetArgument;
  const char* sampler;

  ShaderTextBuffer* out() const { return t.out; }
  LatteTEXInstruction* in() const { return t.in; }

  // Writes the size of axis k at level 0 as a float. For dim 0 textureSize is a scalar, so it
  // takes no component letter.
  void size(u32 k) {
    out()->addf("float(textureSize({}{}, 0)", sampler, u);
    if (dim != 0) LatteShaderEmit_AppendComponent(out(), k);
    out()->add(')');
  }
  // Array layers and cube faces have k at or above axes and are written as they are. With offset
  // 3, a normalised x becomes (x + 1.5 / size), where only the offset is divided; an unnormalised
  // one becomes ((x * scale + 1.5) / size), where the whole sum is.
  void axis(u32 k) {
    if (!adjusted || k >= axes) return t.src(k, F);
    bool scaled = in()->unnormalized[k];
    // One odd offset rules out the offset argument for the whole lookup, so even offsets have to
    // move the coordinate as well: offsets {2, 1} add 1.0 texel on x and 0.5 on y.
    s32 offset = halfOffset ? in()->offset[k] : 0;
    std::string half;
    if (offset) half = fmt::format(" {} {}", offset < 0 ? '-' : '+', LatteShaderEmit_FormatFloatLiteral(std::abs(offset) * 0.5f));
    if (!scaled && !offset) return t.src(k, F);
    out()->add(scaled ? "((" : "(");
    t.src(k, F);
    if (scaled && k < 2) out()->addf(" * uf_tex{}Scale.{}", u, "xy"[k]);
    out()->add(half);
    out()->add(scaled ? ") / " : " / ");
    size(k);
    out()->add(')');
  }
  // The adjusted form uses only the number of selects, because axis() looks up the source selects
  // itself. The selects passed must be those of consecutive source channels from first on, or the
  // two forms would read different channels.
  void coords(std::initializer_list<u8> selects, u32 first) {
    // The grouped form of unadjusted lookups, channel by channel otherwise.
    if (!adjusted) return t.srctext(selects);
    if (selects.size() > 1) out()->addf("vec{}(", selects.size());
    for (u32 k = 0; k < selects.size(); k++) {
      if (k) out()->add(',');
      axis(first + k);
    }
    if (selects.size() > 1) out()->add(')');
  }
};

// A texel fetch's integer coordinates, its spatial axes scaled, then its level.
void write_fetch_coordinates(Sample& s) {
  Tex& t = s.t;
  ShaderTextBuffer* out = s.out();
  u32 dim = s.dim, u = s.u;
  // The int view is converted to float for the scale and cut back to int: texel 5 at scale 0.5
  // becomes 2. Each branch ends with a comma so that the level can follow as the next argument.
  u8 c = I;
  if (dim == 1 || dim == 6 || dim == 7) {
    out->add("ivec2(vec2(");
    t.src(0, c);
    out->add(", ");
    t.src(1, c);
    out->addf(")*uf_tex{}Scale), ", u);
  } else if (dim == 0) {
    out->add("int(float(");
    t.src(0, c);
    out->addf(")*uf_tex{}Scale.x), ", u);
  } else if (dim == 4) {
    // 1D array: scaled x, unscaled layer.
    out->add("ivec2(int(float(");
    t.src(0, c);
    out->addf(")*uf_tex{}Scale.x), int(", u);
    t.src(1, c);
    out->add(")), ");
  } else {
    // 3D and 2D array: scaled x and y, unscaled depth or layer.
    out->add("ivec3(ivec2(vec2(");
    t.src(0, c);
    out->add(", ");
    t.src(1, c);
    out->addf(")*uf_tex{}Scale), int(", u);
    t.src(2, c);
    out->add(")), ");
  }
  t.src(3, I);
}

// The coordinates of the lookup: texel fetch, compare (with its reference) or plain.
void write_coordinates(Sample& s) {
  Tex& t = s.t;
  LatteTEXInstruction* in = s.in();
  ShaderTextBuffer* out = s.out();
  u32 dim = s.dim;
  if (s.fetch) return write_fetch_coordinates(s);
  if (s.compare) {
    if (dim == 0) {
      // A one-dimensional shadow sampler takes a vec3 whose second component is unused and whose
      // third is the reference, hence the 0.0 in the middle.
      out->add("vec3(");
      s.coords({in->srcSel[0]}, 0);
      out->add(",0.0,");
      t.srctext({in->srcSel[3]});
      out->add(')');
    } else if (dim == 5) {
      out->add("vec4(");
      s.axis(0);
      out->add(',');
      s.axis(1);
      out->add(',');
      t.src(2, F);
      out->add(',');
      t.srctext({in->srcSel[3]});
      out->add(')');
    } else {
      out->add("vec3(");
      s.coords({in->srcSel[0], in->srcSel[1]}, 0);
      out->add(", ");
      // With opcode 25 write_lookup takes the level from source channel 3, so the reference comes
      // from channel 2; the other compare opcodes have it in channel 3.
      t.srctext({s.op == 25 ? in->srcSel[2] : in->srcSel[3]});
      out->add(')');
    }
    return;
  }
  if (dim == 0) {
    s.coords({in->srcSel[0]}, 0);
  } else if (dim == 2 || dim == 5) {
    out->add("vec3(");
    s.axis(0);
    out->add(',');
    s.axis(1);
    out->add(',');
    // For dim 5 this is the array layer: spatial_axes() gives 2, so axis(2) writes the source
    // unchanged. For dim 2 it is a real axis and can be offset and divided by its size.
    s.axis(2);
    out->add(')');
  } else if (dim == 3) {
    // The two face coordinates and the face number go through redcCUBEReverse. The fourth
    // component is the layer that emit_set_cubemap_index stored for this unit.
    out->add("vec4(redcCUBEReverse(");
    t.srctext({in->srcSel[0], in->srcSel[1]});
    out->add(",int(");
    t.src(2, F);
    out->addf(")),cubeMapArrayIndex{})", s.u);
  } else {
    out->add("vec2(");
    s.axis(0);
    out->add(',');
    s.axis(1);
    out->add(')');
  }
}

// Whole-texel offsets as textureOffset's argument (half texels moved the coordinate instead).
void write_offsets(Sample& s) {
  if (!s.offsetArgument) return;
  LatteTEXInstruction* in = s.in();
  ShaderTextBuffer* out = s.out();
  u32 dim = s.dim;
  // Halving is exact for the axes written, since an odd spatial offset would have cleared
  // offsetArgument: offsets {4, -2} in dim 1 give ",ivec2(2,-1)".
  s32 x = in->offset[0] / 2, y = in->offset[1] / 2, z = in->offset[2] / 2;
  if (dim == 0 || dim == 4)
    out->addf(",{}", x);
  else if (dim == 1 || dim == 5 || dim == 6 || dim == 7)
    out->addf(",ivec2({},{})", x, y);
  else if (dim == 2)
    out->addf(",ivec3({},{},{})", x, y, z);
}

// The lookup call: its function, coordinates, level, bias or gradients and offsets; n is the
// number of written channels.
void write_lookup(Sample& s, u32 n) {
  Tex& t = s.t;
  ShaderTextBuffer* out = s.out();
  u32 op = s.op, dim = s.dim;
  if (s.fetch)
    out->add("texelFetch(");
  else if (op == 15)
    out->add("textureGather(");
  else if (op == 16 || op == 18 || op == 24)
    out->add(s.offsetArgument ? "textureOffset(" : "texture(");
  else if (op == 17 || op == 19 || op == 25 || op == 27)
    out->add(s.offsetArgument ? "textureLodOffset(" : "textureLod(");
  else
    out->add(s.offsetArgument ? "textureGradOffset(" : "textureGrad(");
  out->addf("{}{}, ", s.sampler, s.u);
  if (op == 15 && dim == 1) out->add("vec2(0.0001) + ");
  write_coordinates(s);
  // Opcodes 19 and 27 read level 0, and opcode 20 takes the gradients stored by
  // emit_set_gradients, cut to the coordinate's width. A texel fetch already has its level.
  if (!s.fetch) {
    if (op == 17 || op == 25) {
      out->add(',');
      t.src(3, F);
    } else if (op == 19 || op == 27) {
      out->add(",0.0");
    } else if (op == 20) {
      out->add(dim == 1 ? ",gradH.xy,gradV.xy" : ",gradH.x,gradV.x");
    }
  }
  // GLSL expects the offset after a level or gradients but before a bias, so this call has to stay
  // between the two blocks.
  write_offsets(s);
  if (op == 18) {
    out->add(',');
    t.src(3, F);
  }
  // A compare lookup gives one value; every written channel takes it.
  if (s.compare) {
    out->add(')');
    if (n >= 2) {
      out->add('.');
      for (u32 i = 0; i < n; i++) out->add('x');
    }
  } else {
    out->add(").");
    t.swizzle(op == 15);
  }
}

// Collects the facts of the lookup, refuses combinations without a GLSL form, then writes one
// assignment. The refusals come before the first append, except the one for an empty write mask,
// which needs the count from mask().
void emit_sample(Tex& t) {
  LatteShaderContext* ctx = t.ctx;
  LatteTEXInstruction* in = t.in;
  ShaderTextBuffer* out = t.out;
  u32 u = in->resourceId;
  if (u > 17) return;
  const LatteTranslatedShader* shader = ctx->shader;
  Sample s{t, u, shader->textureUnitDim[u], in->opcode};
  u32 dim = s.dim;
  // In a vertex shader GLSL's implicit-level lookup reads the base level, so no level argument is
  // needed. The change must precede the refusals, since a compare lookup with dim 5 is accepted
  // only as opcode 24.
  if (ctx->shaderType == 0 && s.op == 27) s.op = 24;
  u32 op = s.op;
  s.hasOffset = in->offset[0] || in->offset[1] || in->offset[2];
  s.fetch = op == 3;
  s.compare = op == 24 || op == 25 || op == 27;
  bool shadow = shader->textureUnitDepthCompare[u];
  bool isInteger = shader->textureUnitIsInteger[u];
  // Offsets count half texels: even ones are whole texels for textureOffset, odd ones move
  // the coordinate. Unnormalised axes are divided by the size of level 0 whatever level the
  // lookup reads, so the sampler's filter and addressing still apply, lookups of one level
  // agree however they chose it, and a fractional level needs no rounding rule.
  s.axes = spatial_axes(dim);
  bool unnormalized = false;
  s.halfOffset = false;
  // Only spatial axes count: in dim 4 the second coordinate is the layer, so its flag or an odd
  // offset on it must not trigger coordinate arithmetic.
  for (u32 k = 0; k < 3; k++) {
    if (k < s.axes && (in->offset[k] & 1)) s.halfOffset = true;
    if (in->unnormalized[k] && k < s.axes) unnormalized = true;
  }
  // A cube lookup's coordinates come from CUBE: only all four unnormalised makes it one in
  // texels, which has no form.
  bool cubeInTexels = dim == 3 && !s.fetch && in->unnormalized[0] && in->unnormalized[1] && in->unnormalized[2] &&
                      in->unnormalized[3];
  // A texel fetch scales its integer coordinates in write_fetch_coordinates and so never takes the
  // adjusted path. A gather can still take it, but only for unnormalised axes.
  if (s.fetch || op == 15) s.halfOffset = false;
  s.adjusted = !s.fetch && (s.halfOffset || unnormalized);

  // Forms GLSL does not have for this texture kind.
  if (s.fetch && (dim == 3 || shadow)) return t.unsupported("a texel fetch");
  if (op == 15 && (dim == 2 || shadow)) return t.unsupported("a gather");
  if (s.compare && (dim == 2 || dim == 3 || isInteger)) return t.unsupported("a compare lookup");
  // Core GLSL has no textureLod for a two-dimensional array shadow sampler, which leaves only the
  // implicit-level form.
  if (s.compare && dim == 5 && op != 24) return t.unsupported("a compare lookup with a level");
  if (!s.compare && !s.fetch && op != 15 && shadow) return t.unsupported("a plain lookup into a depth-compare unit");
  if (op == 20 && dim > 1) return t.unsupported("a gradient lookup");
  if (op == 20 && !ctx->usesTextureGradients) return t.unsupported("a gradient lookup without SET_GRADIENTS_H/V");
  if (op == 18 && ctx->shaderType != 1) return t.unsupported("a biased lookup outside a pixel shader");
  // GLSL's texture offset functions have no cube map overloads.
  if (s.hasOffset && !s.fetch && op != 15 && dim == 3) return t.unsupported("a texel offset");
  if (cubeInTexels) return t.unsupported("an unnormalised cube lookup");

  s.sampler = LatteShaderEmit_GetTextureUnitName(ctx->shaderType);
  out->add(t.dst());
  out->add('.');
  u32 n = t.mask();
  if (n == 0) return t.unsupported("a lookup that writes no channel");
  bool floatRegs = ctx->defaultRegisterType == F;
  // The parenthesis opened here is closed by the statement's last line. Integer results keep their
  // bits in float registers; int registers need a constructor as wide as the mask, so three
  // written channels take ivec3.
  if (isInteger) {
    if (floatRegs)
      out->add(" = uintBitsToFloat(");
    else if (n == 1)
      out->add(" = int(");
    else
      out->addf(" = ivec{}(", n);
  } else {
    out->add(floatRegs ? " = (" : " = floatBitsToInt(");
  }
  if (op == 15 && (dim == 0 || dim == 4)) {
    if (n == 1)
      out->add("0.0");
    else
      out->addf("vec{}(0.0)", n);
    out->line(");");
    return;
  }
  s.offsetArgument = s.hasOffset && !s.fetch && op != 15 && !s.halfOffset;
  write_lookup(s, n);
  out->line(");");
}

// One assignment per channel lets a query mix result channels with constants, which a single
// swizzle could not. The opening and closing conversion must get the same types, as they enclose
// what the callback appends.
void emit_query_value(Tex& t, u32 channel, u8 fromType, auto&& value) {
  t.out->addf("{}.{} = ", t.dst(), "xyzw"[channel]);
  LatteShaderEmit_OpenConversion(t.ctx, fromType, t.ctx->defaultRegisterType);
  value();
  LatteShaderEmit_CloseConversion(t.ctx, fromType, t.ctx->defaultRegisterType);
  t.out->line(";");
}

void emit_texture_info(Tex& t) {
  u32 u = t.in->resourceId;
  if (u > 17) return t.refuse("a size query of a texture unit above 17");
  u32 dim = t.ctx->shader->textureUnitDim[u];
  ShaderTextBuffer* out = t.out;
  const char* name = LatteShaderEmit_GetTextureUnitName(t.ctx->shaderType);
  // The braces give levels, mip and info their own scope, so several queries in one program can
  // declare the same names.
  out->line("{");
  out->linef("int levels = textureQueryLevels({}{});", name, u);
  // Keeps the requested level among the existing ones: with 4 levels, a request for 9 reads level
  // 3.
  out->add("int mip = clamp(");
  t.src(3, I);
  out->line(", 0, levels - 1);");
  if (dim == 0)
    out->linef("ivec4 info = ivec4(textureSize({}{}, mip), 0, 0, levels);", name, u);
  else if (dim == 1 || dim == 4 || dim == 6 || dim == 7)
    out->linef("ivec4 info = ivec4(textureSize({}{}, mip), 0, levels);", name, u);
  else if (dim == 3)
    out->linef("ivec4 info = ivec4(textureSize({}{}, mip).xy, 0, levels);", name, u);
  else
    out->linef("ivec4 info = ivec4(textureSize({}{}, mip), levels);", name, u);
  for (u32 i = 0; i < 4; i++) {
    u8 s = t.in->dstSel[i];
    // Select 7 leaves the channel as it was. The source was read into mip beforehand, so it may
    // share a register with the destination.
    if (s == 7) continue;
    emit_query_value(t, i, I, [&] {
      if (s <= 3)
        out->addf("info.{}", "xyzw"[s]);
      else
        out->add(s == 5 ? "1" : "0");
    });
  }
  out->line("}");
}

void emit_get_lod(Tex& t) {
  u32 u = t.in->resourceId;
  if (u > 17) return t.refuse("a level query of a texture unit above 17");
  if (t.ctx->shaderType != 1) return t.refuse("a level query outside a pixel program");
  u32 dim = t.ctx->shader->textureUnitDim[u];
  ShaderTextBuffer* out = t.out;
  const char* name = LatteShaderEmit_GetTextureUnitName(t.ctx->shaderType);
  out->line("{");
  out->addf("float lod = textureQueryLod({}{}, ", name, u);
  if (dim == 0 || dim == 4) {
    t.src(0, F);
  } else {
    // textureQueryLod takes the coordinate without an array layer, so dim 5 passes two components
    // here and dim 4 a single one above.
    u32 n = (dim == 2 || dim == 3) ? 3 : 2;
    out->addf("vec{}(", n);
    for (u32 k = 0; k < n; k++) {
      if (k) out->add(", ");
      t.src(k, F);
    }
    out->add(')');
  }
  out->line(").y;");
  // Rounds to the nearest level and keeps it in range: lod 2.6 gives floor(3.1) = 3, which 3
  // levels clamp to 2.
  out->linef("float level = clamp(floor(lod + 0.5), 0.0, float(textureQueryLevels({}{}) - 1));", name, u);
  for (u32 i = 0; i < 4; i++) {
    u8 s = t.in->dstSel[i];
    if (s == 7) continue;
    emit_query_value(t, i, F, [&] {
      out->add(s == 0 || s == 2 ? "lod" : s == 1 || s == 3 ? "level" : s == 5 ? "1.0" : "0.0");
    });
  }
  out->line("}");
}

void emit_get_gradients(Tex& t) {
  if (t.ctx->shaderType != 1) return t.refuse("a gradient query outside a pixel program");
  ShaderTextBuffer* out = t.out;
  out->line("{");
  out->addf("vec4 gradient = {}(vec4(", t.in->opcode == 7 ? "dFdx" : "dFdy");
  for (u32 k = 0; k < 4; k++) {
    if (k) out->add(", ");
    t.src(k, F);
  }
  out->line("));");
  for (u32 i = 0; i < 4; i++) {
    u8 s = t.in->dstSel[i];
    if (s == 7) continue;
    emit_query_value(t, i, F, [&] {
      if (s <= 3)
        out->addf("gradient.{}", "xyzw"[s]);
      else
        out->add(s == 5 ? "1.0" : "0.0");
    });
  }
  out->line("}");
}

void emit_set_gradients(Tex& t) {
  ShaderTextBuffer* out = t.out;
  // Writes no register: gradH and gradV keep the value until an opcode 20 lookup reads them, so
  // this text must come before that lookup.
  out->add(t.in->opcode == 11 ? "gradH = vec4(" : "gradV = vec4(");
  for (u32 k = 0; k < 4; k++) {
    if (k) out->add(", ");
    t.src(k, F);
  }
  out->line(");");
}

void emit_set_cubemap_index(Tex& t) {
  u32 u = t.in->resourceId;
  if (t.in->srcSel[0] > 3) return t.refuse("a cube-layer index from a constant select");
  // Only cube units a lookup reads have a layer variable; for any other unit the state is unused.
  if (u > 17 || !(t.ctx->output->textureUnitMask & (1u << u)) || t.ctx->shader->textureUnitDim[u] != 3) return;
  t.out->addf("cubeMapArrayIndex{} = ", u);
  LatteShaderEmit_WriteRegisterComponent(t.ctx, t.in->srcGpr, t.in->srcSel[0], F);
  t.out->line(";");
}

void emit_vertex_fetch(Tex& t) {
  LatteShaderContext* ctx = t.ctx;
  LatteTEXInstruction* in = t.in;
  ShaderTextBuffer* out = t.out;
  bool floatRegs = ctx->defaultRegisterType == F;
  if (ctx->shaderType == 2 && in->resourceId == 159) {
    // Parameters are 16 bytes apart: offset 32 names passV2GParameter2 and needs a parameter count
    // of at least 3.
    if ((in->fetchOffset >> 4) >= ctx->shader->vertexRingParameterCount) return t.refuse("a ring fetch past the vertex ring item");
    out->add(t.dst());
    out->add('.');
    if (t.mask() == 0) return t.refuse("a ring fetch that writes no channel");
    out->add(" = ");
    LatteShaderEmit_OpenConversion(ctx, I, ctx->defaultRegisterType);
    out->addf("(v2g[0].passV2GParameter{}.", in->fetchOffset >> 4);
    t.swizzle(false);
    out->add(')');
    LatteShaderEmit_CloseConversion(ctx, I, ctx->defaultRegisterType);
    out->line(";");
    return;
  }
  if (in->resourceId < 128 || in->resourceId > 143) return t.refuse("a fetch from a buffer that is no uniform buffer");
  if (in->srcSel[0] > 3) return t.refuse("a fetch whose index is a constant select");
  out->add(t.dst());
  out->add('.');
  if (t.mask() == 0) return t.refuse("a fetch that writes no channel");
  out->add(" = ");
  out->add(floatRegs ? "(" : "floatBitsToInt(");
  out->addf("{}{}[", LatteShaderEmit_GetUniformBufferName(ctx->shaderType), in->resourceId - 128);
  const char* reg = LatteShaderEmit_GetRegisterName(ctx, in->srcGpr, -1);
  // A float register holds the index as integer bits, so it is reinterpreted, not converted.
  if (floatRegs)
    out->addf("floatBitsToInt({}.{})", reg, "xyzw"[in->srcSel[0]]);
  else
    out->addf("{}.{}", reg, "xyzw"[in->srcSel[0]]);
  out->add("].");
  t.swizzle(false);
  out->line(");");
}

void emit_mem_read(Tex& t) {
  ShaderTextBuffer* out = t.out;
  const char* value = nullptr;
  u32 components = 0;
  // The text assigns zeros; the format only decides how many channels may be written.
  switch (t.in->memDataFormat) {
    case 14: value = "0.0"; components = 1; break;
    case 30: value = "vec2(0.0,0.0)"; components = 2; break;
    case 48: value = "vec3(0.0,0.0,0.0)"; components = 3; break;
  }
  u32 n = 0;
  for (u32 i = 0; i < 4; i++) n += t.in->dstSel[i] <= 3;
  if (!value) return t.refuse("a memory read of an unsupported data format");
  if (n > components || n == 0) return t.refuse("a memory read that writes no channel or more than its format has");
  out->add(t.dst());
  out->add('.');
  t.mask();
  out->add(" = ");
  out->add(t.ctx->defaultRegisterType == F ? "(" : "floatBitsToInt(");
  out->add(value);
  // Cuts the value to the mask's width: format 48 with two written channels gives
  // vec3(0.0,0.0,0.0).xy.
  if (n < components) out->add(n == 2 ? ".xy" : ".x");
  out->line(");");
}
}  // namespace

// Keeps the instructions in clause order, because the gradient and cube-layer assignments have to
// precede the lookups that read those variables.
void LatteShaderTranslator_EmitTEXClause(LatteShaderContext* ctx, LatteCFInstruction* clause) {
  for (auto& in : clause->texInstructions) {
    Tex t{ctx, &in, ctx->glslOut};
    switch (in.opcode) {
      case 0: emit_vertex_fetch(t); break;
      case 2: emit_mem_read(t); break;
      case 3: case 15: case 16: case 17: case 18: case 19: case 20: case 24: case 25: case 27: emit_sample(t); break;
      case 4: emit_texture_info(t); break;
      case 6: emit_get_lod(t); break;
      case 7: case 8: emit_get_gradients(t); break;
      case 11: case 12: emit_set_gradients(t); break;
      case 14: emit_set_cubemap_index(t); break;
    }
  }
}
