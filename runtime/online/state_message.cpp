// The StateMessage the network thread sends 30 times a second: the local PlayerState, the
// rigid parts and the skin palettes recorded within the last few game frames.
#include <cstring>

#include "online/mp.h"
#include "online/pose_records.h"

namespace ks::mp {
namespace {
// The length counts the payload that follows, not these five bytes.
void put_block_header(MessageWriter& w, u16 id, StateBlockType type, size_t length) {
  w.u16_(id);
  w.u8_(static_cast<u8>(type));
  w.u16_(static_cast<u16>(length));
}
// Each value goes out low byte first, whatever the byte order of the host.
void put_matrices(std::vector<u8>& out, const std::vector<PackedMatrix>& matrices) {
  for (const PackedMatrix& m : matrices)
    for (s16 v : m.v) {
      const u16 u = static_cast<u16>(v);
      out.push_back(static_cast<u8>(u));
      out.push_back(static_cast<u8>(u >> 8));
    }
}
}  // namespace

std::vector<u8> build_state_message(s32 own, u32 sequence) {
  apply_handed_pose_notes();
  MessageWriter w(MessageType::State);
  w.u8_(static_cast<u8>(own));
  w.u32_(sequence);
  w.u8_(0);
  auto& bytes = w.bytes();
  // Index of the zero written just above: the message type, the player index and four sequence
  // bytes come before it. A field added in front of it must move this number.
  const size_t count_at = 6;
  // Each player has a range of 100 block ids: player 2 starts at 201. A negative index uses the
  // range of player 0.
  const u16 base = static_cast<u16>((own < 0 ? 0 : own) * 100 + 1);

  if (local_player_state_valid()) {
    put_block_header(w, base, StateBlockType::PlayerState, kPlayerStateSize);
    w.put(local_player_state().data(), kPlayerStateSize);
    ++bytes[count_at];
  }

  const u32 frame = game_frame.load();
  std::vector<u8> rigid{0};
  for (const auto& [key, record] : rigid_records()) {
    // Parts not recorded within the last three frames are left out. The count is a single byte, so
    // it stops at 255 instead of wrapping to 0.
    if (frame - record.frame > 3 || rigid[0] == 255) continue;
    const u8 n = static_cast<u8>(record.matrices.size());
    for (int i = 0; i < 4; ++i) rigid.push_back(static_cast<u8>(key >> (8 * i)));
    rigid.push_back(n);
    put_matrices(rigid, record.matrices);
    ++rigid[0];
  }
  if (rigid[0] > 0) {
    put_block_header(w, static_cast<u16>(base + 50), StateBlockType::RigidParts, rigid.size());
    w.put(rigid.data(), rigid.size());
    ++bytes[count_at];
  }

  u16 k = 1;
  std::vector<u8> palette;
  for (const auto& [part, record] : skin_records()) {
    if (bytes[count_at] == 255) break;
    // A palette must have been both written and drawn lately; one that is only still being written
    // is not sent.
    if (frame - record.written_frame > 3 || frame - record.drawn_frame > 3) continue;
    // The second byte is the number of draw keys, raised in the loop below.
    palette.assign({static_cast<u8>(record.matrices.size()), 0, static_cast<u8>(part), static_cast<u8>(part >> 8)});
    for (const auto& [key, key_frame] : record.draw_keys) {
      // Keys more than four frames older than the palette are dropped, and at most 16 are sent.
      if (record.written_frame - key_frame > 4 || palette[1] > 15) continue;
      for (int i = 0; i < 4; ++i) palette.push_back(static_cast<u8>(key >> (8 * i)));
      ++palette[1];
    }
    put_matrices(palette, record.matrices);
    put_block_header(w, static_cast<u16>(base + k), StateBlockType::SkinPalette, palette.size());
    w.put(palette.data(), palette.size());
    ++bytes[count_at];
    ++k;
  }
  // bytes is a reference into the writer, so without the move the whole buffer would be copied.
  return std::move(bytes);
}
}  // namespace ks::mp
