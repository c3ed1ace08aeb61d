// The object-matrix writers' blend, keyed by rounded position, field and occurrence.
#include <thread>

#include "fps60_fixture.h"

namespace ks::fps60::test {
namespace {
constexpr u32 kSource = kScratch + 0x3000, kDest = kScratch + 0x4000;

class HighFpsObjects : public Fps60Test {
 protected:
  // A 12-word object matrix at x with a parameter word p in word 0.
  void write_object(const void* thread, f32 x, f32 p, u32 dest = kDest) {
    const f32 m[12] = {p, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) write32(kSource + 4 * i, bits(m[i]));
    blend_object_matrix(thread, 0x027FBB0C, dest, 4, 4, 3, kSource, 2);
  }
  f32 drawn(int word, u32 dest = kDest) { return flt(read_le32(dest + 4 * word)); }
};

TEST_F(HighFpsObjects, ObjectsBlendOnlyAtTheSameRoundedPosition) {
  struct Case {
    f32 x0, x1;
    bool blended;
  } cases[] = {{10.24f, 10.26f, false}, {10.2f, 10.24f, true}};
  u32 tick = 10;
  for (const Case& c : cases) {
    clear_object_state();
    frame(2 * tick - 1, tick, 0.5f, true);
    write_object(&ctx, c.x0, 1.0f, kDest);
    frame(2 * tick + 1, tick + 1, 0.5f, true);
    write_object(&ctx, c.x1, 3.0f, kDest + 0x100);  // another destination every frame
    EXPECT_FLOAT_EQ(drawn(0, kDest + 0x100), c.blended ? 2.0f : 3.0f) << c.x0 << " " << c.x1;
    tick += 10;
  }
}

TEST_F(HighFpsObjects, TheSecondWriterUsesThePositionOfItsGuestThread) {
  static int other_record = 0;
  GuestContext fiber{};
  fiber.owner = reinterpret_cast<os::Thread*>(&other_record);
  const void* key = guest_thread_key(&fiber);
  frame(1, 1, 0.5f, true);
  write_object(key, 40.0f, 1.0f);
  // The parameter field of 0x027FBB30 comes on another host thread of the same guest thread.
  write32(kSource, bits(5.0f));
  std::thread([&] { blend_object_matrix(key, 0x027FBB30, kDest + 0x200, 4, 1, 1, kSource, 3); }).join();
  frame(3, 2, 0.5f, true);
  write_object(key, 40.0f, 1.0f);
  write32(kSource, bits(6.0f));
  std::thread([&] { blend_object_matrix(key, 0x027FBB30, kDest + 0x200, 4, 1, 1, kSource, 3); }).join();
  EXPECT_FLOAT_EQ(drawn(0, kDest + 0x200), 5.5f);
  // A guest thread that never wrote a position stands at (0, 0, 0): no history there.
  write32(kSource, bits(9.0f));
  blend_object_matrix(&ctx, 0x027FBB30, kDest + 0x300, 4, 1, 1, kSource, 3);
  EXPECT_FLOAT_EQ(drawn(0, kDest + 0x300), 9.0f);
}
}  // namespace
}  // namespace ks::fps60::test
