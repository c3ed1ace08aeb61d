/*
 * Runs the explorer against fake guest memory, GPU registers and camera matrices, then checks its
 * projection, actor walk, input queue, settings, frame dumps and windows. Guest values are written
 * big-endian and the actor walk starts from the player pointer, so a test builds a list before
 * collecting rows. Input goes from handle_event into a queue that pump_input empties inside an
 * ImGui frame. Most state is global or in environment variables, hence the resets around the
 * fixture's tests and the cleanup inside them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "devtools/gpu/draw_capture.h"
#include "devtools/gpu/explorer.h"
#include "highfps/uniform_blocks.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "support/temp_dir.h"
#include "ui/imgui_harness.h"

namespace {
using namespace ks;
using namespace ks::explorer;
namespace sdl = platform::sdl;

void put32(u32 a, u32 v) { mem::store_be<u32>(mem::host_ptr(a), v); }
// The float's bits are copied into an integer first, so the byte swap in put32 works on the bit
// pattern and not on a converted number.
void putf(u32 a, f32 f) {
  u32 bits;
  std::memcpy(&bits, &f, 4);
  put32(a, bits);
}

// Actors 0x400 apart from 0x10800000, each with its list node at +0x40.
constexpr u32 kActors = 0x10800000, kNode = 0x40;
u32 actor_at(u32 i) { return kActors + i * 0x400; }

// A null player pointer before and after each test keeps the actor walk from reaching list data
// that an earlier test left in guest memory.
class Explorer : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    reset_for_test();
    put32(kPlayerPointer, 0);
  }
  void TearDown() override {
    put32(kPlayerPointer, 0);
    reset_for_test();
  }
  // A chain of n actors; the player is actor `player`; returns nothing.
  static void build_list(u32 n, u32 player) {
    for (u32 i = 0; i < n; ++i) {
      // In a node, +0 is the previous node, +8 the next and +12 the owning actor. Links point at
      // nodes, 0x40 into the actor, and a zero link ends the chain on that side.
      const u32 a = actor_at(i), node = a + kNode;
      std::memset(mem::host_ptr(a), 0, 0x400);
      put32(node + 0, i == 0 ? 0 : actor_at(i - 1) + kNode);
      put32(node + 8, i + 1 == n ? 0 : actor_at(i + 1) + kNode);
      put32(node + 12, a);
      mem::store_be<u16>(mem::host_ptr(a + 8), static_cast<u16>(0x100 + i));
      // Actors stand 10 units apart along x with y and z zero, so the distance to the player is 10
      // times the difference of their indices.
      putf(a + 0x314, static_cast<f32>(i) * 10.0f);
      putf(a + 0x318, 0);
      putf(a + 0x31C, 0);
    }
    put32(kPlayerPointer, actor_at(player));
  }
  static sdl::Event key(u32 type, s32 code, bool repeat = false) {
    sdl::Event e;
    e.type = type;
    e.key = code;
    e.repeat = repeat;
    return e;
  }
};

// Camera record: C rows then P rows.
struct Camera {
  f32 v[32] = {};
  Camera(const f32 r[9], f32 px, f32 py, f32 pz) {
    // The rotation fills the first three columns of each row and the camera position the fourth,
    // which makes this a camera-to-world matrix: project() has to apply its inverse.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) v[i * 4 + j] = r[i * 3 + j];
    v[3] = px, v[7] = py, v[11] = pz, v[15] = 1;
    v[16 + 0] = 1, v[16 + 5] = 1, v[16 + 14] = -1;  // w = -view z
  }
};

TEST(ExplorerProjection, Table) {
  const f32 identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // For (-10, 0, -5), the dot products with the columns give view (5, 0, -10) and so 0.75. Using
  // rows instead would put the point behind the camera, so this matrix catches a missed transpose,
  // which the identity cannot.
  const f32 turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // columns: x -> -z, z -> x
  struct Case {
    const f32* r;
    f32 cx, px, py, pz;
    bool ok;
    f32 sx, sy;
  } cases[] = {
      {identity, 0, 0, 0, -10, true, 0.5f, 0.5f},    {identity, 0, 5, 0, -10, true, 0.75f, 0.5f},
      {identity, 0, 0, 5, -10, true, 0.5f, 0.25f},   {identity, 0, 0, 0, 10, false, -1, -1},
      {identity, 0, 0, 0, -0.5f, false, -1, -1},     {identity, 100, 100, 0, -10, true, 0.5f, 0.5f},
      {identity, 0, 0, 0, -1, true, 0.5f, 0.5f},     {turned, 0, -10, 0, 0, true, 0.5f, 0.5f},
      {turned, 0, -10, 0, -5, true, 0.75f, 0.5f},    {identity, 0, 30, 0, -10, true, 2.0f, 0.5f},
  };
  for (const auto& c : cases) {
    const Camera cam(c.r, c.cx, 0, 0);
    // Refused points must leave the outputs untouched, so the -1 set here is what those cases
    // expect back.
    f32 sx = -1, sy = -1;
    EXPECT_EQ(project(cam.v, c.px, c.py, c.pz, sx, sy), c.ok) << c.px << " " << c.py << " " << c.pz;
    EXPECT_NEAR(sx, c.sx, 1e-5f);
    EXPECT_NEAR(sy, c.sy, 1e-5f);
  }
}

TEST(ExplorerMem2, Bounds) {
  // The valid range runs from 0x10000000 up to, but not including, 0x50000000. An empty range at
  // the end address passes. 0xFFFFFFF0 + 0x100 wraps to 0xF0 in 32 bits, so a plain comparison of
  // the sum with the end would wrongly accept it.
  struct Case {
    u32 a, n;
    bool ok;
  } cases[] = {{0x10000000, 0x400, true}, {0x0FFFFFFC, 4, false}, {0x4FFFFF00, 0x100, true},
               {0x4FFFFF04, 0x100, false}, {0x4FFFFFFC, 4, true}, {0x4FFFFFFD, 4, false},
               {0xFFFFFFF0, 0x100, false}, {0x50000000, 0, true}};
  for (const auto& c : cases) EXPECT_EQ(in_mem2(c.a, c.n), c.ok) << std::hex << c.a;
}

TEST_F(Explorer, ListNodeSearch) {
  const u32 a = actor_at(0), other = 0x10900000;
  // A node is recognised by an owner word at +12 equal to the actor's address, with at least one
  // link set and each nonzero link leading to 16 bytes inside MEM2. 0x4FFFFFF8 is itself inside,
  // but its node would end at 0x50000008.
  struct Case {
    u32 off, prev, next;
    u32 want;
  } cases[] = {
      {0x40, 0, other, 0x40},          // head node: no previous
      {0x40, other, 0, 0x40},          // tail node
      {0x40, other, other, 0x40},      // middle node
      {0x40, 0, 0, 0},                 // an owner word without links
      {0x40, 0x02000000, other, 0},    // previous outside MEM2
      {0x40, 0, 0x4FFFFFF8, 0},        // next whose 16 bytes leave MEM2
      {0x2FC, other, other, 0x2FC},    // the last offset looked at
      {0x300, other, other, 0},        // beyond it
  };
  for (const auto& c : cases) {
    // Clearing the actor keeps links and owner words of the previous case from answering this one.
    std::memset(mem::host_ptr(a), 0, 0x400);
    put32(a + c.off + 12 < a + 0x400 ? a + c.off + 12 : a + 0x3FC, a);
    if (c.off + 12 < 0x400) {
      put32(a + c.off, c.prev);
      put32(a + c.off + 8, c.next);
    }
    EXPECT_EQ(find_list_node(a), c.want) << std::hex << c.off;
  }
  EXPECT_EQ(find_list_node(0x4FFFFF00), 0u);  // the actor itself fails the test
}

TEST_F(Explorer, ActorWalkFromTheHeadInListOrder) {
  // The player sits in the middle, so the expected order from actor 0 shows that the walk first
  // goes back to the head and then forward.
  build_list(6, 3);
  std::vector<ActorRow> rows;
  collect_actors(rows);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(list_node_offset(), kNode);
  for (u32 i = 0; i < 6; ++i) {
    EXPECT_EQ(rows[i].actor, actor_at(i));
    EXPECT_EQ(rows[i].proc, 0x100 + i);
    EXPECT_FLOAT_EQ(rows[i].distance, std::fabs(static_cast<f32>(i) * 10.0f - 30.0f));
  }
}

TEST_F(Explorer, WalkLimitsLoopsAndUnusablePositions) {
  // A chain of 4100 is cut at 4000 rows. The loop of 50 must give 50 rows, so the walk has to
  // notice a node it has already visited and not just run into the limit.
  struct Case {
    u32 n;
    bool loop;
    size_t want;
  } cases[] = {{4100, false, 4000}, {50, true, 50}, {4000, true, 4000}};
  for (const auto& c : cases) {
    reset_for_test();
    build_list(c.n, 0);
    // The last node leads back to actor 1, not to the head, so comparing with the first node alone
    // would not detect the loop.
    if (c.loop) put32(actor_at(c.n - 1) + kNode + 8, actor_at(1) + kNode);
    std::vector<ActorRow> rows;
    collect_actors(rows);
    EXPECT_EQ(rows.size(), c.want) << c.n;
  }
  // A loop through the previous pointers still ends: the back walk stops after 4000 steps
  // (a multiple of the 10-node ring, so back at the player), and the forward walk goes on
  // to the end of the list.
  reset_for_test();
  build_list(10, 5);
  put32(actor_at(0) + kNode, actor_at(9) + kNode);
  // A coordinate of two million counts as unusable: the row is kept, but its position becomes NaN
  // and its distance infinite.
  putf(actor_at(7) + 0x314, 2000000.0f);
  std::vector<ActorRow> rows;
  collect_actors(rows);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].actor, actor_at(5));
  // Without this flag, the checks in the loop would be skipped unnoticed if actor 7 were missing
  // from the rows.
  bool saw_far = false;
  for (const auto& r : rows)
    if (r.actor == actor_at(7)) {
      saw_far = true;
      EXPECT_TRUE(std::isnan(r.x) && std::isnan(r.y) && std::isnan(r.z));
      EXPECT_TRUE(std::isinf(r.distance));
    }
  EXPECT_TRUE(saw_far);
}

TEST_F(Explorer, NoPlayerNoRowsAndTheSearchIsRetried) {
  // The list starts with one row to show that collecting empties it even when there is no player.
  std::vector<ActorRow> rows{ActorRow{}};
  collect_actors(rows);
  EXPECT_TRUE(rows.empty());
  // Offset 0 means not found. It must not be kept as a final answer, or the list built next would
  // yield no rows.
  EXPECT_EQ(list_node_offset(), 0u);
  build_list(3, 1);
  collect_actors(rows);
  EXPECT_EQ(rows.size(), 3u);
}

TEST(ExplorerKeys, PumpTable) {
  // Digits and letters map to consecutive indices, so 'z' is kKeyA + 25, and two codes lead to
  // Enter. Codes without a mapping, capital 'A' and space among them, return -1.
  struct Case {
    s32 code;
    int key;
  } cases[] = {{'0', kKey0},          {'9', kKey0 + 9},       {'a', kKeyA},          {'z', kKeyA + 25},
               {8, kKeyBackspace},    {13, kKeyEnter},        {0x40000058, kKeyEnter}, {27, kKeyEscape},
               {127, kKeyDelete},     {0x4000004F, kKeyRightArrow}, {0x40000050, kKeyLeftArrow},
               {'A', -1},             {' ', -1},              {0x40000052, -1},      {0x4000003C, -1}};
  for (const auto& c : cases) EXPECT_EQ(key_for_keycode(c.code), c.key) << std::hex << c.code;
}

TEST_F(Explorer, F3TogglesOnceAndOnlyOpenEventsAreQueued) {
  ks::test::ImGuiHarness imgui(1280, 720);
  handle_event(key(sdl::kKeyDown, 'q'));  // closed: not queued
  handle_event(key(sdl::kKeyDown, sdl::kKeyF3));
  handle_event(key(sdl::kKeyDown, sdl::kKeyF3, true));  // held F3 repeats nothing
  EXPECT_TRUE(is_open());
  handle_event(key(sdl::kKeyUp, sdl::kKeyF3));  // queued, dropped by the pump
  handle_event(key(sdl::kKeyDown, 'x'));
  sdl::Event text;
  text.type = sdl::kTextInput;
  // The bytes C3 A9 are one UTF-8 character: (0x03 << 6) | 0x29 = 0xE9. Together with 'h' this
  // makes two queued characters, not three.
  std::strcpy(text.text, "h\xC3\xA9");
  handle_event(text);
  sdl::Event wheel;
  wheel.type = sdl::kMouseWheel;
  wheel.x = 1, wheel.y = -2;
  handle_event(wheel);
  sdl::Event motion;
  motion.type = sdl::kMouseMotion;
  handle_event(motion);
  imgui.frame([] {
    ImGuiIO& io = ImGui::GetIO();
    pump_input();
    EXPECT_FALSE(key_held(kKeyA + ('q' - 'a')));
    EXPECT_TRUE(key_held(kKeyA + ('x' - 'a')));
    EXPECT_TRUE(io.KeysDown[kKeyBase + kKeyA + ('x' - 'a')]);
    ASSERT_EQ(io.InputQueueCharacters.Size, 2);
    EXPECT_EQ(io.InputQueueCharacters[0], 'h');
    EXPECT_EQ(io.InputQueueCharacters[1], 0xE9);
    EXPECT_FLOAT_EQ(io.MouseWheelH, 1);
    EXPECT_FLOAT_EQ(io.MouseWheel, -2);
  });
  // The menu rewrites its own key range before every frame; the explorer's keys survive it.
  imgui.frame([] {
    EXPECT_GE(ImGui::GetIO().KeysDownDuration[kKeyBase + kKeyA + ('x' - 'a')], 0.0f);
    pump_input();
  });
  handle_event(key(sdl::kKeyDown, sdl::kKeyF3));
  EXPECT_FALSE(is_open());
}

TEST_F(Explorer, KeyPressedAndReleasedInOneBatchIsSeenForOneFrame) {
  ks::test::ImGuiHarness imgui(1280, 720);
  toggle();
  handle_event(key(sdl::kKeyDown, 8));
  handle_event(key(sdl::kKeyUp, 8));
  // The first pump applies the key-down and holds the key-up back for the next one. Applying both
  // at once would leave ImGui no frame in which the key is down.
  imgui.frame([] { pump_input(); });
  EXPECT_TRUE(key_held(kKeyBackspace));
  imgui.frame([] { pump_input(); });
  EXPECT_FALSE(key_held(kKeyBackspace));
}

// Types an address into the Memory tab's field and presses Enter through the explorer's queue.
u32 enter_address(ks::test::ImGuiHarness& imgui, const char* text) {
  const auto body = [](bool focus) {
    pump_input();
    // The object is not read again; it stays alive until the body returns, so the explorer's key
    // map is in place while the address field handles Enter.
    const ExplorerKeyMap keys;
    ImGui::Begin("memory test");
    if (focus) ImGui::SetKeyboardFocusHere();
    draw_memory_view();
    ImGui::End();
  };
  // ImGui grants a requested keyboard focus one frame later, so a second frame runs before the
  // text is sent; otherwise the field would not receive it.
  imgui.frame([&] { body(true); });
  imgui.frame([&] { body(false); });
  sdl::Event e;
  e.type = sdl::kTextInput;
  std::snprintf(e.text, sizeof e.text, "%s", text);
  handle_event(e);
  imgui.frame([&] { body(false); });
  sdl::Event down;
  down.type = sdl::kKeyDown;
  down.key = 13;
  handle_event(down);
  down.type = sdl::kKeyUp;
  handle_event(down);
  // Key-down and key-up were queued together and take effect in separate frames, so several frames
  // are needed before the address is read.
  for (int i = 0; i < 3; ++i) imgui.frame([&] { body(false); });
  return view_address();
}

TEST_F(Explorer, MemoryViewAddressEntry) {
  ks::test::ImGuiHarness imgui(1280, 720);
  toggle();
  // A view of 0x100 bytes from 0x4FFFFF03 would end at 0x50000003, past MEM2, so the address comes
  // back as 0x4FFFFF00, the last start that fits.
  EXPECT_EQ(enter_address(imgui, "4FFFFF03"), 0x4FFFFF00u);
  EXPECT_TRUE(in_mem2(view_address(), 0x100));
}

TEST_F(Explorer, SettingsFromTheEnvironment) {
  struct Case {
    const char* value;
    bool open;
  } cases[] = {{"1", true}, {"10", true}, {"0", false}, {"yes", false}, {"", false}};
  for (const auto& c : cases) {
    reset_for_test();
    setenv("KS_EXPLORER", c.value, 1);
    read_settings();
    EXPECT_EQ(is_open(), c.open) << c.value;
  }
  unsetenv("KS_EXPLORER");
  reset_for_test();
  // Keys are hexadecimal, with or without the 0x prefix. The empty item between the two commas
  // reads as 0, so key 0 is hidden as well.
  setenv("KS_EXPLORER_HIDE", "1a,0x2B,,5", 1);
  read_settings();
  unsetenv("KS_EXPLORER_HIDE");
  for (u32 k : {0x1Au, 0x2Bu, 0u, 5u}) {
    EXPECT_TRUE(is_draw_hidden(k)) << k;
    hide_draw(k, false);
  }
  // Each expected key was removed in the loop, so a count of zero proves that the setting added no
  // others.
  EXPECT_EQ(hidden_draw_count(), 0u);
}

TEST_F(Explorer, DumpSettingAndFileNames) {
  ks::test::TempDir dir;
  const auto old = std::filesystem::current_path();
  // Dump folders are relative paths, so the test works inside a temporary directory and goes back
  // to the old one at the end.
  std::filesystem::current_path(dir.path());
  // The form is first-last:folder. Both ends of the range are dumped, and parsing alone already
  // creates the folder.
  parse_dump_setting("100-102:dumps");
  EXPECT_EQ(dump_range().first, 100u);
  EXPECT_EQ(dump_range().last, 102u);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dumps"));
  for (u32 f : {99u, 100u, 101u, 102u, 103u}) {
    g_finished_frames = f;
    draw();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "dumps/explorer_00099.json"));
  for (const char* name : {"explorer_00100.json", "explorer_00101.json", "explorer_00102.json"})
    EXPECT_TRUE(std::filesystem::exists(dir / "dumps" / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(dir / "dumps/explorer_00103.json"));
  // A direct call writes its file even though the frame lies outside the range. Numbers are padded
  // to five digits, and longer ones are not cut.
  write_frame_dump(123456, false, nullptr, {}, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "dumps/explorer_123456.json"));

  reset_for_test();
  parse_dump_setting("7");
  EXPECT_EQ(dump_range().first, 7u);
  EXPECT_EQ(dump_range().last, 0u);
  EXPECT_EQ(dump_range().folder, ".");
  reset_for_test();
  // With first above last, no frame qualifies, not even 4, which lies between the two numbers; the
  // folder is still created.
  parse_dump_setting("5-3:later");
  g_finished_frames = 4;
  draw();
  EXPECT_TRUE(std::filesystem::is_empty(dir / "later"));
  std::filesystem::current_path(old);
  capture_active = false;
}

TEST_F(Explorer, FrameDumpMembers) {
  build_list(3, 0);
  putf(actor_at(2) + 0x314, 5000.0f);  // too far to be written
  // One draw in the shown frame.
  capture_active = true;
  g_latte_registers.registers.fill(0);
  g_latte_registers.registers[0xE8C1] = 0xFF;
  g_latte_registers.registers[0xE8C0] = 0x10ABC000;
  g_latte_registers.registers[0xE7E0] = 1;
  g_latte_registers.registers[0xE7E1] = 0x3F;
  // The draw at frame 41 moves frame 40's draw into the shown list, so the dump holds one draw
  // although two were filtered.
  g_finished_frames = 40;
  filter_draw(g_latte_registers, 9, 1, -1);
  g_finished_frames = 41;
  filter_draw(g_latte_registers, 9, 1, -1);
  capture_active = false;

  rr::CopyListEntry skin;
  skin.key = 0xAB;
  skin.part = 3;
  skin.copy_index = 1;
  skin.x = 0, skin.y = 0, skin.z = -10;
  // One bone lies in front of the camera and one behind it, so the second has no screen position
  // and must be written as null.
  skin.translations = {{0, 0, -10}, {0, 0, 10}};
  rr::CopyListEntry item = skin;
  item.kind = 1;
  item.hidden = 1;
  item.first_matrix = {1, 0, 0, 12.34f, 0, 1, 0, 0, 0, 0, 1, 0};
  const f32 identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Camera cam(identity, 0, 0, 0);
  for (const bool has_camera : {true, false}) {
    const std::string text = frame_dump_text(41, has_camera, cam.v, {skin, item}, 17);
    // The first space in the whole text has to be the one after "40" inside that quoted field: the
    // quote and two digits put it at offset 3. The dump therefore has no whitespace between its
    // members.
    EXPECT_EQ(text.find(' '), text.find("\"40 0 0 0 0\"") + 3) << text;
    // The YAML parser also reads this JSON text. Names are gathered in document order, so a
    // reordered member fails the test.
    const YAML::Node doc = YAML::Load(text);
    std::vector<std::string> names;
    for (const auto& m : doc) names.push_back(m.first.as<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"frame", "copyFrame", "player", "actors", "copies", "draws"}));
    EXPECT_EQ(doc["frame"].as<u32>(), 41u);
    EXPECT_EQ(doc["copyFrame"].as<s32>(), 17);
    EXPECT_EQ(doc["player"][0].as<std::string>(), "0.00");
    ASSERT_EQ(doc["actors"].size(), 2u);
    EXPECT_EQ(doc["actors"][1][0].as<std::string>(), fmt::format("{:08X}", actor_at(1)));
    EXPECT_EQ(doc["actors"][1][1].as<std::string>(), "0101");
    EXPECT_EQ(doc["actors"][1][2].as<std::string>(), "10");
    const YAML::Node s = doc["copies"][0];
    std::vector<std::string> members;
    for (const auto& m : s) members.push_back(m.first.as<std::string>());
    EXPECT_EQ(members, (std::vector<std::string>{"key", "part", "player", "kind", "hidden", "rt", "pos", "screen",
                                                 "bones"}));
    EXPECT_EQ(s["key"].as<std::string>(), "000000AB");
    EXPECT_EQ(s["kind"].as<std::string>(), "skin");
    EXPECT_EQ(s["pos"][2].as<std::string>(), "-10.0");
    if (has_camera) {
      EXPECT_EQ(s["screen"][0].as<std::string>(), "0.5000");
      EXPECT_TRUE(s["bones"][1].IsNull());  // behind the camera
    } else {
      EXPECT_TRUE(s["screen"].IsNull());
      EXPECT_TRUE(s["bones"][0].IsNull());
    }
    const YAML::Node i = doc["copies"][1];
    members.clear();
    for (const auto& m : i) members.push_back(m.first.as<std::string>());
    EXPECT_EQ(members.back(), "bones");
    EXPECT_EQ(members[members.size() - 2], "m");
    EXPECT_EQ(i["kind"].as<std::string>(), "item");
    EXPECT_TRUE(i["hidden"].as<bool>());
    // The matrix is 3 by 4, row after row: rotation entries have three decimals, while entry 3, a
    // translation of 12.34, is cut to one.
    EXPECT_EQ(i["m"][0].as<std::string>(), "1.000");
    EXPECT_EQ(i["m"][3].as<std::string>(), "12.3");
    ASSERT_EQ(doc["draws"].size(), 1u);
    const YAML::Node d = doc["draws"][0];
    ASSERT_EQ(d.size(), 10u);
    EXPECT_EQ(d[0].as<u32>(), 0u);
    EXPECT_EQ(d[2].as<std::string>(), fmt::format("{:08X}", mesh_key(0x100, 9)));
    EXPECT_EQ(d[3].as<u32>(), 9u);
    EXPECT_EQ(d[4].as<u32>(), 1u);  // no colour target mask: depth-only
    EXPECT_EQ(d[5].as<std::string>(), "");
    EXPECT_EQ(d[8].as<std::string>(), "10ABC000");
    EXPECT_EQ(d[9].as<std::string>(), "40 0 0 0 0");
  }
}
}  // namespace

namespace {
// The whole window and every tab over fake guest data, and the menu's key map kept.
TEST_F(Explorer, WindowAndTabsDrawAndTheMenuKeepsItsKeyMap) {
  ks::test::ImGuiHarness imgui(1280, 720);
  build_list(4, 1);
  put32(kPlayerPointer, actor_at(1));
  std::memcpy(mem::host_ptr(kStageName), "ABCDEFGH", 8);
  capture_active = true;
  g_latte_registers.registers.fill(0);
  // Drawing at frame 1 and again at frame 2 makes the first draw visible, which gives the draws
  // tab a row to show.
  g_finished_frames = 1;
  filter_draw(g_latte_registers, 3, 2, 1);
  g_finished_frames = 2;
  filter_draw(g_latte_registers, 3, 2, 1);
  rr::CopyListEntry copy;
  copy.key = 0x77;
  const f32 identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Camera cam(identity, 0, 0, 0);
  toggle();
  // Starts at a value the key map does not hold, then takes the menu's mapping at the start of
  // each frame for comparison after draw().
  int menu_enter = -2;
  for (int i = 0; i < 3; ++i)
    imgui.frame([&] {
      menu_enter = ImGui::GetIO().KeyMap[ImGuiKey_Enter];
      draw();
      EXPECT_EQ(ImGui::GetIO().KeyMap[ImGuiKey_Enter], menu_enter);
      ImGui::Begin("tabs test");
      draw_scene_tab(true, cam.v);
      draw_actors_tab();
      draw_multiplayer_tab(true, cam.v, {copy}, 3);
      draw_draws_tab();
      draw_memory_view();
      ImGui::End();
    });
  EXPECT_TRUE(is_open());
  // A key held while the window closes is let go (its key-up is not queued while closed).
  handle_event(key(sdl::kKeyDown, 13));
  imgui.frame([] { draw(); });
  EXPECT_TRUE(ImGui::GetIO().KeysDown[kKeyBase + kKeyEnter]);
  // draw() still has to run once after closing, since that call releases the held key; otherwise
  // Enter would stay down for the menu.
  toggle();
  imgui.frame([] { draw(); });
  EXPECT_FALSE(ImGui::GetIO().KeysDown[kKeyBase + kKeyEnter]);
  EXPECT_FALSE(key_held(kKeyEnter));
  capture_active = false;
}
}  // namespace

namespace {
// Labels need the captured camera: drawn over the image whether or not the window is open.
TEST_F(Explorer, LabelsMarkTheCopiesOnlyWhenSwitchedOn) {
  ks::test::ImGuiHarness imgui(1280, 720);
  const f32 identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Camera cam(identity, 0, 0, 0);
  // The two halves of the camera record, 16 floats each, are captured separately: first the camera
  // rows, then the projection rows.
  ks::fps60::capture_camera_matrix(0x02790120, 16, cam.v);
  ks::fps60::capture_camera_matrix(0x027FBA00, 16, cam.v + 16);
  {
    // The copy list is shared, so it is changed under its mutex. The braces release the lock
    // before a frame is drawn from that list.
    std::lock_guard lock(rr::mutex());
    rr::CopyListEntry copy;
    copy.key = 0xC0FFEE;
    copy.z = -10;
    rr::capture().previous_copies = {copy};
  }
  // Starts at -1 so that a frame body that did not run cannot pass for an empty draw list.
  int vertices = -1;
  const auto frame = [&] {
    imgui.frame([&] {
      draw();
      vertices = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
    });
  };
  frame();
  EXPECT_EQ(vertices, 0);
  // read_settings() is not called here: after the reset, the next draw() picks up the variable
  // itself. It must be set before that frame.
  reset_for_test();
  setenv("KS_EXPLORER_LABELS", "1", 1);
  frame();
  unsetenv("KS_EXPLORER_LABELS");
  EXPECT_GT(vertices, 0);
  EXPECT_FALSE(is_open());
  {
    std::lock_guard lock(rr::mutex());
    rr::capture().previous_copies.clear();
  }
}
}  // namespace
