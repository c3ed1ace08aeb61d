// The online-play wire protocol: one message per datagram or binary WebSocket message, the
// first byte its type, every number little-endian. Writers for what the client sends and
// the small readers the dispatcher shares.
#pragma once
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace ks::mp {
inline constexpr u8 kProtocolVersion = 9;
inline constexpr size_t kNameField = 16;
inline constexpr size_t kPlayerStateSize = 47;
inline constexpr size_t kMaxChatBytes = 200;
inline constexpr size_t kMaxWorldText = 3000;
inline constexpr size_t kFullStoryBytes = 1061;

enum class MessageType : u8 {
  Join = 'J', Welcome = 'W', Refused = 'F', Roster = 'P',
  State = 'S', Event = 'E', Chat = 'C', Leave = 'L',
};
enum class StateBlockType : u8 { PlayerState = 1, SkinPalette = 2, RigidParts = 3 };
enum class EventKind : u8 {
  WorldText = 2, Inventory = 3, FullStory = 4, StoryBits = 5, SwitchBits = 6,
  EnemyHealth = 7, BossWarp = 8, EnemyFollow = 9, Cutscene = 10,
};

// Twelve s16 of a 3x4 matrix, row by row; the same bytes in memory and on the wire.
struct PackedMatrix {
  std::array<s16, 12> v{};
  bool operator==(const PackedMatrix&) const = default;
};
static_assert(sizeof(PackedMatrix) == 24);

using PlayerStateBytes = std::array<u8, kPlayerStateSize>;
using InventorySnapshot = std::array<u8, 56>;
using NextStageRecord = std::array<u8, 12>;

// The PlayerState payload's fields, in host order.
struct PlayerState {
  u16 block_id = 0;
  char stage[8]{};
  u8 room = 0;
  u8 flags = 0;  // bit 0: the ship fields are valid
  f32 position[3]{};
  u16 angle_a = 0;
  u16 angle_b = 0;
  f32 ship_position[3]{};
  u16 ship_angle[3]{};
};
PlayerStateBytes encode_player_state(const PlayerState& s);
PlayerState decode_player_state(const PlayerStateBytes& b);

// A growing message in the wire's byte order.
class MessageWriter {
 public:
  explicit MessageWriter(MessageType type) { bytes_.push_back(static_cast<u8>(type)); }
  void u8_(u8 v) { bytes_.push_back(v); }
  void u16_(u16 v) { put(&v, 2); }
  void u32_(u32 v) { put(&v, 4); }
  void f32_(f32 v) { put(&v, 4); }
  void put(const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  // The first 15 bytes of the text, NUL-padded to 16.
  void name_field(std::string_view text);
  void trailing(std::string_view text) { put(text.data(), text.size()); }
  std::vector<u8>& bytes() { return bytes_; }

 private:
  std::vector<u8> bytes_;
};

// Little-endian reads; the caller has checked the length.
inline u16 read_u16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
inline u32 read_u32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}
inline f32 read_f32(const u8* p) {
  u32 bits = read_u32(p);
  f32 v;
  std::memcpy(&v, &bits, 4);
  return v;
}
// At most 16 bytes, up to the first NUL.
std::string read_name_field(const u8* p);

std::vector<u8> build_join(std::string_view room, std::string_view name);
std::vector<u8> build_leave(s32 own_index);
// The line cut to 200 bytes, backing off to a whole UTF-8 character.
std::vector<u8> build_chat(s32 own_index, std::string_view line);
std::vector<u8> build_event(s32 own_index, u32 sequence, const std::vector<u8>& kind_and_payload);

// The longest prefix of text of at most max bytes that does not end inside a UTF-8 character.
std::string_view cut_utf8(std::string_view text, size_t max);
// Every string a peer sends, before it is stored, logged or drawn: control characters (below
// 0x20, 0x7F and the C1 range U+0080-U+009F) and the characters that reorder text or break a
// line (U+061C, U+200E, U+200F, U+2028-U+202E, U+2066-U+2069) become \xNN per byte and a
// backslash \\, so a peer can neither start a log line of its own, show text reversed nor
// send a terminal escape sequence.
std::string printable(std::string_view text);
}  // namespace ks::mp
