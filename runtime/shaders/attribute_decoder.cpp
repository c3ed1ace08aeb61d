// Vertex attribute decoders: the raw little-endian words of a vertex input back into what the
// console's fetch produced (byte order, packed fields, sign, normalisation), left in the
// shader's attrDecoder.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "host/lib_support.h"
#include "shaders/context.h"

namespace {
// UNSIGNED and SIGNED equal the 0 or 1 that isSigned != 0 gives, because the row search casts that
// result to Sign. EITHER rows match both, for combinations decoded the same way whatever the flag
// says.
enum Sign { UNSIGNED = 0, SIGNED = 1, EITHER = 2 };

// A row is a small program run from left to right on attrDecoder, so token order matters. For
// "M2|S16:xy|Z:zw|E16:xy|N:xy:32767.0|Z2" a raw x of 0x0080 is swapped to 0x8000, sign-extended to
// 0xFFFF8000 (-32768), divided to about -1.00003 and clamped to -1.0. Each row must end with all
// four components written, or values of the preceding attribute remain in them.
struct Row {
  u32 format, swap, numberFormat;
  Sign sign;
  const char* statements;  // '|'-separated tokens; "..." is a line with {} for the semantic id
};

// One row per supported combination; everything else is unsupported.
constexpr Row kRows[] = {
    {1, 0, 0, UNSIGNED, "\"attrDecoder.x = floatBitsToUint(float(attrDataSem{}.x)/255.0);|Z3"},
    {1, 0, 1, UNSIGNED, "\"attrDecoder.xyzw = uvec4(attrDataSem{}.x,0,0,0);"},
    {5, 1, 0, UNSIGNED, "M2|S16:x|Z:yzw|U:x"},
    {5, 1, 1, UNSIGNED, "M2|S16:x|Z:yzw"},
    {7, 0, 0, UNSIGNED, "\"attrDecoder.xy = floatBitsToUint(vec2(attrDataSem{}.xy)/255.0);|Z2"},
    {7, 0, 0, SIGNED, "M2|E8:xy|N:xy:127.0|Z2"},
    {7, 0, 1, UNSIGNED, "\"attrDecoder.xyzw = uvec4(attrDataSem{}.xy,0,0);"},
    {7, 0, 2, UNSIGNED, "\"attrDecoder.xy = floatBitsToUint(vec2(attrDataSem{}.xy));|Z2"},
    {13, 0, 1, UNSIGNED, "L1"},
    {13, 2, 1, EITHER, "M1|S32:x|Z:yzw"},
    {14, 2, 2, EITHER, "M1|S32:x|Z:yzw"},
    {15, 0, 0, SIGNED, "L2|E16:xy|N:xy:32767.0"},
    {15, 1, 0, UNSIGNED,
     "M2|S16:xy|Z:zw|\"attrDecoder.xy = floatBitsToUint(vec2(float(attrDecoder.x), float(attrDecoder.y))/65535.0);|Z2"},
    {15, 1, 0, SIGNED, "M2|S16:xy|Z:zw|E16:xy|N:xy:32767.0|Z2"},
    {15, 1, 1, UNSIGNED, "M2|S16:xy|Z:zw"},
    {15, 1, 1, SIGNED, "M2|S16:xy|Z:zw|E16:xy|Z2"},
    {15, 1, 2, UNSIGNED,
     "M2|S16:xy|Z:zw|\"attrDecoder.xy = floatBitsToUint(vec2(float(attrDecoder.x), float(attrDecoder.y)));|Z2"},
    {15, 1, 2, SIGNED,
     "M2|S16:xy|Z:zw|E16:xy|\"attrDecoder.xy = floatBitsToUint(vec2(float(int(attrDecoder.x)), float(int(attrDecoder.y))));|Z2"},
    {16, 0, 2, EITHER, "L2|H2|Z2"},
    {16, 1, 2, EITHER, "M2|S16:xy|Z:zw|H2|Z2"},
    {25, 0, 0, UNSIGNED, "L1|P10|N:xyz:1023.0|W2"},
    {25, 2, 0, UNSIGNED, "M1|S32:x|Z:yzw|P10|N:xyz:1023.0|W2"},
    {25, 2, 0, SIGNED, "M1|S32:x|Z:yzw|P10|E10:xyz|N:xyz:511.0|W2"},
    {26, 0, 0, UNSIGNED, "\"attrDecoder.xyzw = floatBitsToUint(vec4(attrDataSem{}.xyzw)/255.0);"},
    {26, 0, 0, SIGNED, "M4|E8:xyzw|N:xyzw:127.0"},
    {26, 0, 1, UNSIGNED, "M4"},
    {26, 0, 1, SIGNED, "M4|E8:xyzw"},
    {26, 0, 2, UNSIGNED, "\"attrDecoder.xyzw = floatBitsToInt(vec4(attrDataSem{}.xyzw));"},
    {26, 2, 0, UNSIGNED, "\"attrDecoder.xyzw = floatBitsToUint(vec4(attrDataSem{}.wzyx)/255.0);"},
    {26, 2, 0, SIGNED, "R4|E8:xyzw|N:xyzw:127.0"},
    {26, 2, 1, UNSIGNED, "R4"},
    {26, 2, 2, UNSIGNED, "\"attrDecoder.xyzw = floatBitsToUint(vec4(attrDataSem{}.wzyx));"},
    {29, 2, 1, UNSIGNED, "M2|S32:xy|Z:zw"},
    {30, 0, 2, EITHER, "L2"},
    {30, 2, 2, EITHER, "M2|S32:xy|Z:zw"},
    {31, 0, 0, SIGNED, "L4|E16:xyzw|N:xyzw:32767.0"},
    {31, 0, 2, SIGNED, "L4|E16:xyzw|\"attrDecoder.xyzw = floatBitsToUint(vec4(ivec4(attrDecoder)));"},
    {31, 1, 0, UNSIGNED, "M4|S16:all|U:xyzw"},
    {31, 1, 0, SIGNED, "M4|S16:all|E16:xyzw|N:xyzw:32767.0"},
    {31, 1, 1, UNSIGNED, "M4|S16:all"},
    {31, 1, 1, SIGNED, "M4|S16:all|E16:xyzw"},
    {31, 1, 2, SIGNED, "M4|S16:all|E16:xyzw|F:xyzw"},
    {32, 0, 2, EITHER, "L4|H4"},
    {32, 1, 2, EITHER, "M4|S16:all|H4"},
    {34, 2, 1, UNSIGNED, "L4|S32:all"},
    {35, 0, 2, EITHER, "L4"},
    {35, 2, 2, EITHER, "L4|S32:all"},
    {47, 2, 1, UNSIGNED, "M3|S32:xyz|Z:w"},
    {48, 0, 2, EITHER, "L3"},
    {48, 2, 2, EITHER, "M3|S32:xyz|Z:w"},
};

// Returns the colon-separated part at index, or an empty view when the token has fewer parts:
// "N:xy:127.0" gives "127.0" for 2, while "Z2" gives nothing for 1. The result points into the
// token, which is fine because the tokens come from string literals.
std::string_view field(std::string_view token, u32 index) {
  for (u32 i = 0; i < index; i++) {
    size_t colon = token.find(':');
    if (colon == std::string_view::npos) return {};
    token.remove_prefix(colon + 1);
  }
  return token.substr(0, token.find(':'));
}

void emit_token(ShaderTextBuffer* out, std::string_view token, u32 id) {
  // Quoted tokens are GLSL text copied as it stands apart from the first {}, which becomes the
  // semantic id. Further placeholders in the same token would reach the shader unreplaced.
  if (token[0] == '"') {
    std::string_view text = token.substr(1);
    size_t p = text.find("{}");
    // Without a placeholder p is npos, so this emits the whole text and the next step is skipped.
    out->add(text.substr(0, p));
    if (p != std::string_view::npos) {
      out->addf("{}", id);
      out->add(text.substr(p + 2));
    }
    out->add("\r\n");
    return;
  }
  std::string_view kind = field(token, 0), comps = field(token, 1), divisor = field(token, 2);
  // L tokens assign the whole vector and zero what the input lacks. M tokens write just the named
  // components, so their rows need a Z token or a later full write for the rest. R4 reverses the
  // component order, which is how 8-bit components get a 32-bit byte swap.
  if (kind == "L4") out->linef("attrDecoder = attrDataSem{};", id);
  else if (kind == "L3") out->linef("attrDecoder = uvec4(attrDataSem{}.xyz,0);", id);
  else if (kind == "L2") out->linef("attrDecoder = uvec4(attrDataSem{}.xy,0,0);", id);
  else if (kind == "L1") out->linef("attrDecoder = uvec4(attrDataSem{}.x,0,0,0);", id);
  else if (kind == "M4") out->linef("attrDecoder.xyzw = attrDataSem{}.xyzw;", id);
  else if (kind == "M3") out->linef("attrDecoder.xyz = attrDataSem{}.xyz;", id);
  else if (kind == "M2") out->linef("attrDecoder.xy = attrDataSem{}.xy;", id);
  else if (kind == "M1") out->linef("attrDecoder.x = attrDataSem{}.x;", id);
  else if (kind == "R4") out->linef("attrDecoder.xyzw = attrDataSem{}.wzyx;", id);
  else if (kind == "S16") {
    // Swaps the low two bytes and masks off everything above them: 0x3412 becomes 0x1234. The
    // upper half is therefore zero afterwards, which E16, U and H2 build on.
    if (comps == "all") out->line("attrDecoder = ((attrDecoder>>8)&0xFF)|((attrDecoder<<8)&0xFF00);");
    else out->linef("attrDecoder.{0} = ((attrDecoder.{0}>>8)&0xFF)|((attrDecoder.{0}<<8)&0xFF00);", comps);
  } else if (kind == "S32") {
    // Reverses all four bytes, so 0x44332211 becomes 0x11223344. The "all" form does it for the
    // whole vector in one statement.
    if (comps == "all")
      out->line("attrDecoder = (attrDecoder>>24)|((attrDecoder>>8)&0xFF00)|((attrDecoder<<8)&0xFF0000)|((attrDecoder<<24));");
    else
      out->linef("attrDecoder.{0} = (attrDecoder.{0}>>24)|((attrDecoder.{0}>>8)&0xFF00)|((attrDecoder.{0}<<8)&0xFF0000)|((attrDecoder.{0}<<24));",
                 comps);
  } else if (kind == "Z") {
    // Each character of the component list gives its own statement. Zero bits also read as 0.0, so
    // this suits integer and float results alike.
    for (char c : comps) out->linef("attrDecoder.{} = 0;", c);
  } else if (kind == "Z2") out->line("attrDecoder.zw = uvec2(0);");
  else if (kind == "Z3") out->line("attrDecoder.yzw = uvec3(0);");
  else if (kind == "E8" || kind == "E10" || kind == "E16") {
    // The tested bit is the top bit of the packed field and the fill covers everything above the
    // field. With E10, 0x3FE has bit 0x200 set and becomes 0xFFFFFFFE, which is -2 as an int. N
    // and F read the component as int, so signed rows need this step before them.
    const char* bit = kind == "E8" ? "0x80" : kind == "E10" ? "0x200" : "0x8000";
    const char* fill = kind == "E8" ? "0xFFFFFF00" : kind == "E10" ? "0xFFFFFC00" : "0xFFFF0000";
    for (char c : comps) out->linef("if( (attrDecoder.{0}&{1}) != 0 ) attrDecoder.{0} |= {2};", c, bit, fill);
  } else if (kind == "N") {
    // The lowest signed value lies just outside the range: -128/127 is about -1.008, and max
    // brings it to -1.0. The result is stored as float bits because attrDecoder holds unsigned
    // integers.
    for (char c : comps)
      out->linef("attrDecoder.{0} = floatBitsToUint(max(float(int(attrDecoder.{0}))/{1},-1.0));", c, divisor);
  } else if (kind == "U") {
    // No clamp is needed here: the rows using U have just run S16, so the value is 0 to 65535 and
    // 0xFFFF gives 1.0.
    for (char c : comps) out->linef("attrDecoder.{0} = floatBitsToUint(float(int(attrDecoder.{0}))/65535.0);", c);
  } else if (kind == "F") {
    for (char c : comps) out->linef("attrDecoder.{0} = floatBitsToUint(float(int(attrDecoder.{0})));", c);
  } else if (kind == "P10") {
    // Unpacks x into 10, 10, 10 and 2 bits from the lowest bit up. The right side is evaluated in
    // full before the assignment, so overwriting x does no harm: 0xC00003FF gives x 1023, y 0, z 0
    // and w 3.
    out->line("attrDecoder.xyzw = uvec4((attrDecoder.x>>0)&0x3FF,(attrDecoder.x>>10)&0x3FF,(attrDecoder.x>>20)&0x3FF,(attrDecoder.x>>30)&0x3);");
  } else if (kind == "W2") {
    // Maps the two-bit w to 0, 1/3, 2/3 or 1, so it must follow P10, which leaves w as an integer.
    out->line("attrDecoder.w = floatBitsToUint(float(attrDecoder.w) * (1.0 / 3.0));");
  } else if (kind == "H2") {
    // The low half of the packed word becomes x and the high half y; 0x3C00 decodes to 1.0. Bits
    // above 16 in x would spill into y, so x must already be a plain 16-bit value.
    out->line("attrDecoder.xy = floatBitsToUint(unpackHalf2x16(attrDecoder.x|(attrDecoder.y<<16)));");
  } else if (kind == "H4") {
    out->line("attrDecoder.xyzw = floatBitsToInt(vec4(unpackHalf2x16(attrDecoder.x|(attrDecoder.y<<16)),unpackHalf2x16(attrDecoder.z|(attrDecoder.w<<16))));");
  }
}
}  // namespace

// Finds the row for the attribute's format, swap, number format and sign, then emits its tokens in
// order. Every path assigns attrDecoder, so the shader code that follows can read it even for a
// refused combination.
void _emitAttributeDecodeGLSL(ShaderTextBuffer* out, const LatteVertexFetchAttrib* a) {
  if (a->bufferIndex > 15) {
    out->line("attrDecoder = ivec4(0);");
    return;
  }
  const Row* row = nullptr;
  // The rows use swaps 0 to 2, so a swap of 3 goes straight to the unsupported case.
  if (a->endianSwap != 3)
    for (const Row& r : kRows)
      if (r.format == a->dataFormat && r.swap == a->endianSwap && r.numberFormat == a->numberFormat &&
          (r.sign == EITHER || r.sign == static_cast<Sign>(a->isSigned != 0))) {
        row = &r;
        break;
      }
  if (!row) {
    // A defined value instead of whatever the previous attribute left.
    std::string text = fmt::format("_emitAttributeDecodeGLSL(): Unsupported fmt {:02x} nfa {} signed {} endian {}", a->dataFormat,
                                   a->numberFormat, a->isSigned, a->endianSwap);
    if (a->endianSwap == 0 || a->endianSwap == 2) text += '\n';
    lib_bridge::log_typed(0, text);
    out->line("attrDecoder = uvec4(0);");
    return;
  }
  std::string_view statements = row->statements;
  while (!statements.empty()) {
    size_t bar = statements.find('|');
    emit_token(out, statements.substr(0, bar), a->semanticId);
    // The last token has no bar. Leaving before remove_prefix is essential: npos + 1 wraps to 0,
    // nothing would be removed and the last token would repeat forever.
    if (bar == std::string_view::npos) break;
    statements.remove_prefix(bar + 1);
  }
}
