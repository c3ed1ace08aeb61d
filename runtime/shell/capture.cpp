/*
 * Saves a short run of frames as PNG files and, separately, streams a range of frames to an
 * encoder process. A capture picks a first frame slightly ahead, writes info.txt, arms the GPU
 * dump and hands over to a detached thread, which requests the screenshots one by one and then
 * waits for their callbacks to report through a shared tally. For a video, record_this_frame
 * decides from the environment's range whether a frame is wanted, and record_frame pipes its
 * pixels. Both use one global state without a lock, so they must stay on the same thread.
 */
#include "shell/capture.h"

#include <fmt/format.h>

#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/guest_memory.h"
#include "core/log.h"
#include "devtools/gpu/gpu_dump.h"
#include "devtools/playtest.h"
#include "latte/frame_counter.h"
#include "latte/renderer.h"
#include "platform/child_process.h"
#include "platform/env.h"
#include "platform/file_replace.h"
#include "platform/utf8_path.h"
#include "settings/menu_state.h"
#include "shell/screenshot.h"

namespace ks::gpu {
namespace fs = std::filesystem;

namespace {
// capture_info_text writes this count as first + 7, and capture_thread's upper limit on the first
// frame allows for it, so the three change together.
constexpr u32 kCaptureFrames = 8;
// How long the capture waits for the renderer's next callback before it reports.
constexpr auto kCallbackWait = std::chrono::seconds(10);

u32 frames() { return g_finished_frames.load(std::memory_order_relaxed); }

void sleep_until_frame(u32 frame) {
  while (frames() < frame) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Converts from the guest's big-endian order; gives nothing when fewer than sizeof(T) bytes are
// readable at the address.
template <typename T>
std::optional<T> read_guest(u32 address) {
  if (mem::readable_length(address, sizeof(T)) < sizeof(T)) return std::nullopt;
  return mem::load_be<T>(mem::host_ptr(address));
}

// What the capture callbacks report back to their capture.
struct CaptureTally {
  std::mutex mutex;
  std::condition_variable done;
  // Counts failed saves too, so a PNG that can't be written doesn't keep the capture waiting.
  u32 finished = 0;
  u32 written = 0;
};
}  // namespace

std::string capture_info_text(u32 first) {
  const std::string stage(mem::guest_text(playtest::loc::stage, 8).value_or(""));
  // The room is a signed byte: 0xFF is shown as -1.
  const s32 room = static_cast<s8>(read_guest<u8>(playtest::loc::room).value_or(0));
  std::string text = fmt::format("stage {} room {}\r\nframes {} to {}\r\n", stage, room, first, first + 7);
  const u32 actor = read_guest<u32>(playtest::loc::player).value_or(0);
  if (actor == 0) return text;
  // A pointer the game has not set up (or a damaged one) may lie anywhere.
  if (actor > 0xFFFFFFFFu - 0x32C) return text;
  const auto x = read_guest<u32>(actor + 0x314), y = read_guest<u32>(actor + 0x318), z = read_guest<u32>(actor + 0x31C);
  const auto angle = read_guest<u16>(actor + 0x32A);
  if (!x || !y || !z || !angle) return text;
  // The floats were read as u32 so that their bytes are swapped as integers, and only now become
  // floats: 0x3F800000 is 1.0. The angle is signed, so 0xC000 prints as -16384.
  text += fmt::format("player {:.1f} {:.1f} {:.1f} angle {}\r\n", std::bit_cast<f32>(*x), std::bit_cast<f32>(*y),
                      std::bit_cast<f32>(*z), static_cast<s16>(*angle));
  return text;
}

void capture_frames() {
  if (!g_renderer) return;
  const std::optional<fs::path> made = create_new_folder(user_pictures_folder(), "capture " + local_time_stamp());
  const u32 first = frames() + 3;
  CaptureRequest request;
  request.first = first;
  if (made) {
    request.folder = *made;
    const std::string info = capture_info_text(first);
    platform::replace_file_contents(*made / "info.txt",
                                    std::span<const u8>(reinterpret_cast<const u8*>(info.data()), info.size()));
    arm_gpu_dump(platform::path_utf8(*made), first, kCaptureFrames);
  }
  // Without a folder the thread still runs: it requests nothing and reports 0 frames. The request
  // is moved in because this function returns at once.
  std::thread(capture_thread, std::move(request)).detach();
}

void capture_thread(CaptureRequest request) {
  // Shared with the callbacks, since one may arrive after this thread has given up waiting and
  // returned.
  auto tally = std::make_shared<CaptureTally>();
  u32 requested = 0;
  if (!request.folder.empty() && request.first <= 0xFFFFFFF7u) {
    sleep_until_frame(request.first);
    u32 current = frames();
    for (u32 i = 0; i < kCaptureFrames; ++i) {
      const fs::path folder = request.folder;
      const u32 frame = current;
      if (g_renderer) {
        g_renderer->RequestScreenshot(
            [folder, frame, tally](const std::vector<u8>& rgb, s32 width, s32 height, bool) -> std::optional<std::string> {
              const fs::path file = folder / platform::utf8_path(fmt::format("shot_{:05}.png", frame));
              const bool ok = write_png_file(file, rgb, width, height);
              // Taken after the file is written, so a slow save holds up neither the waiting
              // thread nor another callback.
              std::lock_guard lock(tally->mutex);
              ++tally->finished;
              if (ok) ++tally->written;
              tally->done.notify_all();
              return std::nullopt;
            });
        ++requested;
      }
      // The next request needs a new frame. Frames missed by a late wake-up are not made up: after
      // a request at 100, a counter already at 103 makes the next file shot_00103.png.
      sleep_until_frame(current + 1);
      current = frames();
      const u32 next = request.first + i + 1;
      if (i + 1 < kCaptureFrames && current < next) {
        sleep_until_frame(next);
        current = frames();
      }
    }
  }
  u32 written = 0;
  {
    // A request the renderer replaced never calls back, so the wait ends once no callback has
    // come for a while; slow saves that still arrive are counted.
    std::unique_lock lock(tally->mutex);
    // The limit runs from the latest callback, not from the start: eight saves that arrive five
    // seconds apart are all counted.
    while (tally->finished < requested) {
      const u32 seen = tally->finished;
      if (!tally->done.wait_for(lock, kCallbackWait, [&] { return tally->finished != seen; })) break;
    }
    written = tally->written;
  }
  const fs::path shown = request.folder.empty() ? user_pictures_folder() : request.folder;
  const std::string where = folder_display_name(request.folder.empty() ? shown : shown.parent_path());
  log::info("capture: {} frames in {}", written, platform::path_utf8(shown));
  menu::show_toast(fmt::format("Captured {} frames to {}", written, where));
}
}  // namespace ks::gpu

namespace ks::gpu::recording {
namespace {
// GPU thread only.
struct Recorder {
  bool settings_read = false;
  std::optional<std::string> output;  // KS_RECORD
  // Both ends are included; they count from frame 0 or, with from_arrival, from
  // playtest::ready_frame().
  u32 first = 0, last = 0;
  bool from_arrival = false;
  bool finished = false;
  bool broken = false;  // the encoder stopped reading
  std::optional<platform::PipedChild> encoder;
  s32 width = 0, height = 0;
  s32 dropped_width = 0, dropped_height = 0;
};
Recorder g_rec;

// KS_RECORD_ARRIVAL wins over KS_RECORD_FRAMES. "120-480" sets both ends; "120" alone leaves last
// at 0, and record_this_frame then finishes without recording a frame.
void read_settings() {
  g_rec.settings_read = true;
  g_rec.output = platform::get_env("KS_RECORD");
  if (!g_rec.output) return;
  unsigned first = 0, last = 0;
  if (auto arrival = platform::get_env("KS_RECORD_ARRIVAL")) {
    std::sscanf(arrival->c_str(), "%u-%u", &first, &last);
    g_rec.from_arrival = true;
  } else if (auto range = platform::get_env("KS_RECORD_FRAMES")) {
    std::sscanf(range->c_str(), "%u-%u", &first, &last);
  }
  g_rec.first = first;
  g_rec.last = last;
}

bool start_encoder(s32 width, s32 height) {
  const std::string program = platform::get_env("KS_FFMPEG").value_or("ffmpeg");
  const auto fps = platform::get_env("KS_FPS");
  // Raw video carries neither size nor timing, so the encoder is told both ahead of its "-i"
  // input.
  const int rate = fps ? std::atoi(fps->c_str()) : 60;
  const std::string preset = platform::get_env("KS_RECORD_PRESET").value_or("medium");
  // Each value is one argument: no command interpreter sees them.
  const std::vector<std::string> argv = {program, "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                         "-s", fmt::format("{}x{}", width, height), "-r", std::to_string(rate),
                                         "-i", "-", "-c:v", "libx264", "-preset", preset, "-crf", "14",
                                         "-pix_fmt", "yuv420p", *g_rec.output};
  g_rec.encoder = platform::start_piped_child(argv);
  if (!g_rec.encoder) return false;
  g_rec.width = width;
  g_rec.height = height;
  log::info("record: {}x{} at {} fps to {}", width, height, rate, *g_rec.output);
  return true;
}
}  // namespace

bool record_this_frame() {
  if (!g_rec.settings_read) read_settings();
  if (!g_rec.output || g_rec.finished) return false;
  // 64 bits wide, so adding a range end can't wrap. With a ready frame of 1000 and a range of
  // 10-20, frames 1010 to 1020 are recorded, and the first call past them closes the encoder.
  u64 base = 0;
  if (g_rec.from_arrival) {
    base = playtest::ready_frame();
    if (base == 0) return false;
  }
  const u64 f = frames();
  if (f < base + g_rec.first) return false;
  if (f <= base + g_rec.last) return true;
  if (g_rec.encoder) {
    platform::finish_piped_child(*g_rec.encoder);
    g_rec.encoder.reset();
    log::info("record: finished {}", *g_rec.output);
  }
  g_rec.finished = true;
  return false;
}

void record_frame(const std::vector<u8>& rgb, s32 width, s32 height) {
  if (!g_rec.output || g_rec.finished || width <= 0 || height <= 0) return;
  if (!g_rec.encoder && !start_encoder(width, height)) {
    g_rec.finished = true;
    return;
  }
  // The stream's frame size is fixed by its first frame: another size would corrupt it.
  if (width != g_rec.width || height != g_rec.height) {
    if (width != g_rec.dropped_width || height != g_rec.dropped_height)
      log::info("record: dropping {}x{} frames, the video is {}x{}", width, height, g_rec.width, g_rec.height);
    g_rec.dropped_width = width;
    g_rec.dropped_height = height;
    return;
  }
  g_rec.dropped_width = g_rec.dropped_height = 0;
  const size_t size = size_t(width) * size_t(height) * 3;
  // A partial frame would shift all later ones in the stream, so a short buffer is dropped whole.
  if (g_rec.broken || rgb.size() < size) return;
  if (!platform::write_child_input(*g_rec.encoder, std::span<const u8>(rgb.data(), size))) g_rec.broken = true;
}

void reset() {
  // The encoder is finished first, because the assignment below discards its handle.
  if (g_rec.encoder) platform::finish_piped_child(*g_rec.encoder);
  g_rec = Recorder{};
}
}  // namespace ks::gpu::recording
