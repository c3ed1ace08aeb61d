/*
 * Turns rendered frames into PNG files, either on request or at frames planned through environment
 * variables. Both paths hand the renderer a callback that receives packed RGB rows, encodes them
 * in memory and only then touches the disk. A requested picture gets a fresh name and never
 * replaces a file, while a planned one is named by its frame number and does replace. The planned
 * path runs on detached threads that poll the finished-frame counter every 2 ms, so a frame can be
 * passed before it is noticed. Callbacks capture copies, because they may run after the function
 * that made them has returned.
 */
#include "shell/screenshot.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "devtools/playtest.h"
#include "latte/frame_counter.h"
#include "latte/renderer.h"
#include "platform/env.h"
#include "platform/file_replace.h"
#include "platform/folder_walk.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"
#include "settings/menu_state.h"
#include "shell/capture.h"

namespace ks::gpu {
namespace fs = std::filesystem;

namespace {
// Relaxed order is enough, as the number is used only for pacing and naming and no other data is
// read on the strength of it.
u32 frames() { return g_finished_frames.load(std::memory_order_relaxed); }

void sleep_until_frame(u32 frame) {
  while (frames() < frame) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// libpng hands over the encoded stream in consecutive pieces; the io pointer is the vector given
// to png_set_write_fn.
void png_write_to_vector(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<u8>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Must be passed even though a vector needs no flushing: given a null flush function, libpng may
// use its default, which treats the io pointer as a FILE.
void png_flush_nothing(png_structp) {}

constexpr const char* kNotEncoded = "the picture cannot be encoded";

std::string error_text(int err) {
  std::string text = platform::system_error_message(err);
  return text.empty() ? fmt::format("error {}", err) : text;
}

// Unique within the process, so parallel callbacks never share a temporary file.
std::string temp_name(const std::string& stem) {
  static std::atomic<u64> counter{0};
  return fmt::format(".{}.tmp{}", stem, counter.fetch_add(1));
}
}  // namespace

std::optional<std::vector<u8>> encode_png(const std::vector<u8>& rgb, s32 width, s32 height) {
  // The rows below point straight into `rgb`, so a short buffer would be read past its end; 2x2
  // needs 12 bytes. Widening to size_t before multiplying keeps the product out of 32-bit
  // arithmetic.
  if (width <= 0 || height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3) return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::nullopt;
  }
  // Both vectors are built before setjmp, so a libpng error that jumps back does not skip their
  // construction or destruction.
  std::vector<u8> out;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (s32 y = 0; y < height; ++y)
    rows[size_t(y)] = const_cast<png_bytep>(rgb.data() + size_t(y) * size_t(width) * 3);
  // libpng's default error handler jumps here, so a failure in any call below ends as an empty
  // result with both structs freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, png_write_to_vector, png_flush_nothing);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, u32(width), u32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Stores only the pointers: `rows` and `rgb` must stay alive and unmoved until png_write_png
  // returns.
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// folder_display_name compares against this same path, so the subfolder must change in both
// places.
fs::path user_pictures_folder() {
  const fs::path pictures = platform::pictures_folder();
  return pictures.empty() ? fs::path("screenshots") : pictures / "Kestrel";
}

std::string folder_display_name(const fs::path& folder) {
  const fs::path pictures = platform::pictures_folder();
  if (!pictures.empty() && folder == pictures / "Kestrel") return platform::path_utf8(fs::path("Pictures") / "Kestrel");
  std::error_code ec;
  const fs::path full = fs::absolute(folder, ec);
  return platform::path_utf8(ec ? folder : full);
}

std::string local_time_stamp() {
  const s64 now = static_cast<s64>(std::time(nullptr));
  // The zone shift is already in `wall`, hence gmtime: a local conversion would apply the shift
  // twice.
  const std::time_t wall = static_cast<std::time_t>(platform::local_wall_seconds(now));
  return fmt::format("{:%Y-%m-%d %H-%M-%S}", fmt::gmtime(wall));
}

std::optional<fs::path> write_new_picture(const fs::path& folder, const std::string& stem, const std::vector<u8>& bytes,
                                          std::string* why) {
  // Placed in the target folder so that the move is a rename within one folder, and no
  // half-written picture ever appears under its final name.
  const fs::path temp = folder / platform::utf8_path(temp_name(stem));
  if (const int err = platform::write_file_synced(temp, bytes)) {
    if (why) *why = error_text(err);
    std::error_code ec;
    fs::remove(temp, ec);
    return std::nullopt;
  }
  std::optional<fs::path> written;
  int rc = EEXIST;
  // The move itself tests whether the name is free, so two callbacks with the same stem cannot
  // overwrite each other: the first gets "stem.png", the next "stem (2).png", up to 9999.
  for (int n = 1; n < 10000; ++n) {
    const fs::path target = folder / platform::utf8_path(n == 1 ? stem + ".png" : fmt::format("{} ({}).png", stem, n));
    rc = platform::move_file_no_replace(temp, target);
    if (rc == 0) {
      written = target;
      break;
    }
    // Only a taken name is worth another number; other errors end the search and are reported.
    if (rc != EEXIST) break;
  }
  if (!written) {
    if (why) *why = rc == EEXIST ? std::string("every name for it is taken") : error_text(rc);
    std::error_code ec;
    fs::remove(temp, ec);
  }
  return written;
}

std::optional<fs::path> create_new_folder(const fs::path& parent, const std::string& stem) {
  std::error_code ec;
  // The error is not checked here, since without a parent the create_directory below fails and
  // ends the search.
  fs::create_directories(parent, ec);
  for (int n = 1; n < 10000; ++n) {
    const fs::path target = parent / platform::utf8_path(n == 1 ? stem : fmt::format("{} ({})", stem, n));
    if (fs::create_directory(target, ec)) return target;
    // False without an error means the folder already exists, so the next number is tried.
    if (ec || !fs::exists(target, ec)) return std::nullopt;
  }
  return std::nullopt;
}

bool write_png_file(const fs::path& path, const std::vector<u8>& rgb, s32 width, s32 height, std::string* why) {
  const auto png = encode_png(rgb, width, height);
  if (!png) {
    if (why) *why = kNotEncoded;
    return false;
  }
  if (const int err = platform::replace_file_contents(path, *png)) {
    if (why) *why = error_text(err);
    return false;
  }
  return true;
}

void save_screenshot() {
  if (!g_renderer) return;
  const fs::path folder = user_pictures_folder();
  // Said with a failed write, whose own reason would only be the missing folder's.
  const int unmade_err = platform::create_folders(folder);
  const std::string unmade =
      unmade_err ? fmt::format("its folder {} cannot be made: {}", platform::path_utf8(folder), error_text(unmade_err))
                 : std::string();
  // Stamped at the request, so the name tells when the picture was asked for and not when it was
  // encoded.
  const std::string stem = "Kestrel " + local_time_stamp();
  g_renderer->RequestScreenshot(
      [folder, stem, unmade](const std::vector<u8>& rgb, s32 width, s32 height, bool) -> std::optional<std::string> {
        std::optional<fs::path> written;
        // Stays as it is when encoding fails; write_new_picture overwrites it when writing fails.
        std::string why = kNotEncoded;
        if (const auto png = encode_png(rgb, width, height)) written = write_new_picture(folder, stem, *png, &why);
        if (written) {
          log::info("screenshot: {} ({}x{})", platform::path_utf8(*written), width, height);
        } else {
          log::warn("screenshot: {} could not be saved: {}", platform::path_utf8(folder / platform::utf8_path(stem + ".png")),
                    unmade.empty() ? why : unmade);
        }
        menu::show_toast(written ? "Screenshot saved to " + folder_display_name(folder) : "Couldn't save the screenshot");
        return std::nullopt;
      });
}

// "10, 5x,7" gives 5 and 10: the x ends the parse, so the 7 is never reached. Duplicates are kept.
std::vector<u32> parse_shot_frames(std::string_view text) {
  std::vector<u32> frames;
  size_t i = 0;
  const auto separator = [&] { return text[i] == ',' || text[i] == ' ' || text[i] == '\t'; };
  while (i < text.size() && separator()) ++i;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') break;
    u64 value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Clamping at every digit keeps the value within 32 bits, so the multiplication cannot
      // overflow 64 bits however long the number is.
      value = std::min<u64>(value * 10 + u64(text[i] - '0'), 0xFFFFFFFFull);
      ++i;
    }
    frames.push_back(u32(value));
    while (i < text.size() && separator()) ++i;
  }
  std::sort(frames.begin(), frames.end());
  return frames;
}

void capture_at_thread(u32 frame) {
  sleep_until_frame(frame);
  capture_frames();
}

void shot_thread(ShotPlan plan) {
  if (plan.arrival) {
    // Text without a number leaves 0-0, which plans one picture at the ready frame itself.
    unsigned from = 0, to = 0;
    std::sscanf(plan.arrival->c_str(), "%u-%u", &from, &to);
    while (playtest::ready_frame() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const u32 ready = playtest::ready_frame();
    // A range of billions of frames would exhaust memory before any picture is taken.
    constexpr u64 kMostFrames = u64{1} << 20;
    // With ready frame 500, "10-12" plans 510, 511 and 512. The 64-bit counter lets the loop pass
    // an end of 4294967295, where a 32-bit one would wrap to 0.
    for (u64 i = from; i <= to && i - from < kMostFrames; ++i) plan.frames.push_back(u32(ready + i));
  }
  if (plan.frames.empty()) return;
  u32 current = frames();
  // Wait for the first planned frame.
  while (current < plan.frames[0]) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    current = frames();
  }
  for (size_t k = 0; k < plan.frames.size(); ++k) {
    const std::string folder = plan.folder;
    // The frame actually reached, not the planned one: if 100 was planned but the counter is first
    // seen at 103, the file is shot_00103.png.
    const u32 frame = current;
    // Said when asked, as a picture is written (and said) only a while later.
    if (g_renderer) log::info("screenshot: asked for at frame {}", frame);
    if (g_renderer)
      g_renderer->RequestScreenshot(
          [folder, frame](const std::vector<u8>& rgb, s32 width, s32 height, bool) -> std::optional<std::string> {
            const std::string path = fmt::format("{}/shot_{:05}.png", folder, frame);
            std::string why;
            if (write_png_file(platform::utf8_path(path), rgb, width, height, &why))
              log::info("screenshot: {} ({}x{})", path, width, height);
            else
              log::warn("screenshot: {} could not be written: {}", path, why);
            return std::nullopt;
          });
    // At least one frame must pass between requests, or two pictures would share a frame number
    // and so a file. A plan of 5, 5 therefore asks at 5 and again at 6 or later.
    sleep_until_frame(current + 1);
    current = frames();
    // A planned frame that has already been reached is asked for at once instead of being dropped.
    if (k + 1 < plan.frames.size() && current < plan.frames[k + 1]) {
      sleep_until_frame(plan.frames[k + 1]);
      current = frames();
    }
  }
}

void start_screenshot_hook() {
  if (auto at = platform::get_env("KS_CAPTURE_AT")) {
    // Text without digits gives 0, which is already reached, so the capture starts without
    // waiting.
    const u32 frame = u32(std::strtoul(at->c_str(), nullptr, 10));
    std::thread(capture_at_thread, frame).detach();
  }
  auto shot = platform::get_env("KS_SHOT");
  auto arrival = platform::get_env("KS_SHOT_ARRIVAL");
  // Either variable alone is enough; without KS_SHOT the frame list starts empty and the arrival
  // range fills it.
  if (!shot && !arrival) return;
  ShotPlan plan;
  plan.frames = parse_shot_frames(shot ? *shot : std::string());
  plan.folder = platform::get_env("KS_SHOT_DIR").value_or(".");
  plan.arrival = arrival;
  std::thread(shot_thread, std::move(plan)).detach();
}
}  // namespace ks::gpu
