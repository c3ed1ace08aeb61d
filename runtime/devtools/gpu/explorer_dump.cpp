/*
 * Turns the explorer's view of one frame into a single JSON object and writes it to a numbered
 * file. The text is assembled by hand in a fixed order: player, actors, copies, draws. Camera and
 * copies are passed in by the caller, whereas player and actors are read from guest memory and the
 * draws from a snapshot during the call. The folder comes from the shared dump range, which
 * parse_dump_setting fills.
 */
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cmath>

#include "devtools/gpu/draw_capture.h"
#include "devtools/gpu/explorer.h"
#include "platform/utf8_path.h"

namespace ks::explorer {
namespace {
// Gives JSON null when there is no camera or the point can't be projected, so callers can insert
// the result without a check.
std::string screen(bool has_camera, const f32* camera, f32 x, f32 y, f32 z) {
  f32 sx = 0, sy = 0;
  if (has_camera && project(camera, x, y, z, sx, sy)) return fmt::format("[{:.4f},{:.4f}]", sx, sy);
  return "null";
}
}  // namespace

// Fields that don't parse keep their earlier value: "100" sets only first, "100-200" both ends,
// "100-200:out" the folder too. The folder is created in each case, even if the text named none.
void parse_dump_setting(const char* text) {
  DumpRange& d = dump_range();
  u32 first = 0, last = 0;
  char folder[512] = {};
  const int n = std::sscanf(text, "%u-%u:%511s", &first, &last, folder);
  if (n >= 1) d.first = first;
  if (n >= 2) d.last = last;
  if (n >= 2 && folder[0]) d.folder = folder;
  std::error_code ec;
  std::filesystem::create_directories(platform::utf8_path(d.folder), ec);
}

std::string frame_dump_text(u32 frame, bool has_camera, const f32* camera, const std::vector<rr::CopyListEntry>& copies,
                            s32 copy_frame) {
  std::string t = fmt::format("{{\"frame\":{},\"copyFrame\":{}", frame, copy_frame);
  const u32 player = guest_u32(kPlayerPointer);
  // Without a valid player pointer the "player" member is left out altogether; readers must not
  // expect it. The 0x400 bytes checked cover the reads up to 0x31C.
  if (in_mem2(player, 0x400))
    t += fmt::format(",\"player\":[{:.2f},{:.2f},{:.2f}]", guest_f32(player + 0x314), guest_f32(player + 0x318),
                     guest_f32(player + 0x31C));
  std::vector<ActorRow> actors;
  collect_actors(actors);
  t += ",\"actors\":[";
  bool first = true;
  for (const auto& a : actors) {
    // Written as a negated test so that NaN and infinite distances are dropped along with actors
    // at 3000 or beyond.
    if (!(std::isfinite(a.distance) && a.distance < 3000.0f)) continue;
    if (!first) t += ',';
    first = false;
    t += fmt::format("[\"{:08X}\",\"{:04X}\",{:.0f},{:.0f},{:.0f}]", a.actor, a.proc, a.x, a.y, a.z);
  }
  t += "],\"copies\":[";
  first = true;
  for (const auto& c : copies) {
    if (!first) t += ',';
    first = false;
    // "extra" wins over the kind: an extra copy with a non-zero kind is still labelled "extra",
    // though it gets its matrix below.
    t += fmt::format("{{\"key\":\"{:08X}\",\"part\":{},\"player\":{},\"kind\":\"{}\",\"hidden\":{},\"rt\":\"{:08X}\","
                     "\"pos\":[{:.1f},{:.1f},{:.1f}],\"screen\":{}",
                     c.key, c.part, static_cast<s32>(c.copy_index), c.extra ? "extra" : c.kind ? "item" : "skin",
                     c.hidden ? "true" : "false", c.render_target, c.x, c.y, c.z,
                     screen(has_camera, camera, c.x, c.y, c.z));
    if (c.kind) {
      const auto& m = c.first_matrix;
      t += ",\"m\":[";
      for (int k = 0; k < 12; ++k) {
        if (k) t += ',';
        // The twelve values form rows of four; indices 3, 7 and 11 end a row and get one decimal,
        // the others three.
        t += k % 4 == 3 ? fmt::format("{:.1f}", m[k]) : fmt::format("{:.3f}", m[k]);
      }
      t += ']';
    }
    if (!c.translations.empty()) {
      t += ",\"bones\":[";
      for (size_t b = 0; b < c.translations.size(); ++b) {
        if (b) t += ',';
        const auto& p = c.translations[b];
        // A bone that can't be projected still adds a null, so positions in the array match the
        // bone indices.
        t += screen(has_camera, camera, p[0], p[1], p[2]);
      }
      t += ']';
    }
    t += '}';
  }
  t += "],\"draws\":[";
  std::vector<DrawRecord> draws;
  u32 shown_frame = 0;
  snapshot_draws(draws, shown_frame);
  first = true;
  for (const auto& d : draws) {
    if (!first) t += ',';
    first = false;
    t += fmt::format("[{},\"{:08X}\",\"{:08X}\",{},{},\"{}\",{},{},\"{:08X}\",\"{:X} {:X} {:X} {:X} {:X}\"]", d.index,
                     d.target, mesh_key(d.vb_size, d.count), d.count, d.depth_only, draw_kind_name(d.kind), d.copies,
                     d.hidden, d.vb_address, d.uniform_sizes[0], d.uniform_sizes[1], d.uniform_sizes[2],
                     d.uniform_sizes[3], d.uniform_sizes[4]);
  }
  t += "]}";
  return t;
}

void write_frame_dump(u32 frame, bool has_camera, const f32* camera, const std::vector<rr::CopyListEntry>& copies,
                      s32 copy_frame) {
  const std::string text = frame_dump_text(frame, has_camera, camera, copies, copy_frame);
  // Frame 42 gives explorer_00042.json; numbers beyond five digits are written in full. An
  // existing file is replaced, and a file that can't be opened is silently passed over.
  const std::string path = fmt::format("{}/explorer_{:05}.json", dump_range().folder, frame);
  std::ofstream f(platform::utf8_path(path), std::ios::binary | std::ios::trunc);
  if (f) f.write(text.data(), static_cast<std::streamsize>(text.size()));
}
}  // namespace ks::explorer
