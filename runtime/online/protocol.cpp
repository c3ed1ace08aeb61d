#include "online/protocol.h"

#include <algorithm>

#include "base/utf8.h"

namespace ks::mp {
namespace {
template <typename T>
void put_at(PlayerStateBytes& b, size_t offset, T v) {
  std::memcpy(b.data() + offset, &v, sizeof(T));
}
template <typename T>
T get_at(const PlayerStateBytes& b, size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof(T));
  return v;
}
}  // namespace

PlayerStateBytes encode_player_state(const PlayerState& s) {
  PlayerStateBytes b{};
  put_at(b, 0, s.block_id);
  b[2] = static_cast<u8>(StateBlockType::PlayerState);
  std::memcpy(b.data() + 3, s.stage, 8);
  b[11] = s.room;
  b[12] = s.flags;
  for (int i = 0; i < 3; ++i) put_at(b, 13 + 4 * i, s.position[i]);
  put_at(b, 25, s.angle_a);
  put_at(b, 27, s.angle_b);
  for (int i = 0; i < 3; ++i) put_at(b, 29 + 4 * i, s.ship_position[i]);
  for (int i = 0; i < 3; ++i) put_at(b, 41 + 2 * i, s.ship_angle[i]);
  return b;
}

PlayerState decode_player_state(const PlayerStateBytes& b) {
  PlayerState s;
  s.block_id = get_at<u16>(b, 0);
  std::memcpy(s.stage, b.data() + 3, 8);
  s.room = b[11];
  s.flags = b[12];
  for (int i = 0; i < 3; ++i) s.position[i] = get_at<f32>(b, 13 + 4 * i);
  s.angle_a = get_at<u16>(b, 25);
  s.angle_b = get_at<u16>(b, 27);
  for (int i = 0; i < 3; ++i) s.ship_position[i] = get_at<f32>(b, 29 + 4 * i);
  for (int i = 0; i < 3; ++i) s.ship_angle[i] = get_at<u16>(b, 41 + 2 * i);
  return s;
}

void MessageWriter::name_field(std::string_view text) {
  u8 field[kNameField]{};
  std::memcpy(field, text.data(), std::min(text.size(), kNameField - 1));
  put(field, kNameField);
}

std::string read_name_field(const u8* p) {
  size_t n = 0;
  while (n < kNameField && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::vector<u8> build_join(std::string_view room, std::string_view name) {
  MessageWriter w(MessageType::Join);
  w.u8_(kProtocolVersion);
  w.name_field(room);
  w.name_field(name);
  return std::move(w.bytes());
}

std::vector<u8> build_leave(s32 own_index) {
  MessageWriter w(MessageType::Leave);
  w.u8_(static_cast<u8>(own_index));
  return std::move(w.bytes());
}

std::vector<u8> build_chat(s32 own_index, std::string_view line) {
  MessageWriter w(MessageType::Chat);
  w.u8_(static_cast<u8>(own_index));
  w.trailing(cut_utf8(line, kMaxChatBytes));
  return std::move(w.bytes());
}

std::vector<u8> build_event(s32 own_index, u32 sequence, const std::vector<u8>& kind_and_payload) {
  MessageWriter w(MessageType::Event);
  w.u8_(static_cast<u8>(own_index));
  w.u32_(sequence);
  w.put(kind_and_payload.data(), kind_and_payload.size());
  return std::move(w.bytes());
}

std::string_view cut_utf8(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t n = max;
  // Back off over continuation bytes to the start of the character that would be split.
  while (n > 0 && (static_cast<u8>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

namespace {
// The code point of the well-formed character of n bytes at the start of `t`.
u32 code_point(std::string_view t, size_t n) {
  const auto at = [&](size_t i) { return static_cast<u32>(static_cast<u8>(t[i])); };
  if (n == 1) return at(0);
  u32 c = at(0) & (0x7Fu >> n);
  for (size_t i = 1; i < n; ++i) c = c << 6 | (at(i) & 0x3F);
  return c;
}

// Characters that reorder the text around them or break a line where a viewer shows it: a
// name could show reversed, a chat line could start a forged log line.
bool reorders_or_breaks(u32 c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
}  // namespace

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](u8 u) {
    out += "\\x";
    out += kHex[u >> 4];
    out += kHex[u & 15];
  };
  for (size_t i = 0; i < text.size();) {
    const auto u = static_cast<u8>(text[i]);
    const size_t n = utf8_length(text.substr(i));
    if (n == 0 || u < 0x20 || u == 0x7F) {
      // Not a character, or a control: a lone 0x9B is a terminal's escape sequence start.
      escape(u);
      ++i;
    } else if (u == '\\') {
      out += "\\\\";
      ++i;
    } else if (u == 0xC2 && static_cast<u8>(text[i + 1]) <= 0x9F) {
      // A C1 control in UTF-8; some terminals take U+009B as the start of an escape sequence.
      escape(u);
      escape(static_cast<u8>(text[i + 1]));
      i += 2;
    } else if (reorders_or_breaks(code_point(text.substr(i), n))) {
      for (size_t k = 0; k < n; ++k) escape(static_cast<u8>(text[i + k]));
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}
}  // namespace ks::mp
