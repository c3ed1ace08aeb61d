// Screenshots of the presented TV image: F12 into the user's pictures folder, numbered
// pictures at planned frames for unattended runs, and the PNG writing that frame capture
// shares. The renderer takes the picture and runs our callback on a worker thread.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace ks::gpu {
struct ShotPlan {
  std::vector<u32> frames;
  std::string folder;
  std::optional<std::string> arrival;  // KS_SHOT_ARRIVAL
};

// F12: one picture into the user's pictures folder; nothing while there is no renderer.
void save_screenshot();
// Once, after the GPU thread runs: the capture-at and numbered-screenshot threads as the
// environment asks.
void start_screenshot_hook();
void capture_at_thread(u32 frame);
void shot_thread(ShotPlan plan);

// KS_SHOT: numbers separated by commas and blanks, up to the first other character; sorted.
std::vector<u32> parse_shot_frames(std::string_view text);
// 8-bit RGB PNG of packed rows from the top; nothing when it cannot be encoded.
std::optional<std::vector<u8>> encode_png(const std::vector<u8>& rgb, s32 width, s32 height);
// pictures folder/Kestrel, or "screenshots" without a home.
std::filesystem::path user_pictures_folder();
// "Pictures/Kestrel" (with the system's separator) for the user's pictures folder, else the folder's own path.
std::string folder_display_name(const std::filesystem::path& folder);
// Local time as "%Y-%m-%d %H-%M-%S".
std::string local_time_stamp();
// Writes the bytes under a temporary name, then moves them to `stem`.png, or `stem` (2).png,
// (3) ... when taken; the path written, nothing on failure (no file is left behind), with
// the reason in `why` when given.
std::optional<std::filesystem::path> write_new_picture(const std::filesystem::path& folder, const std::string& stem,
                                                       const std::vector<u8>& bytes, std::string* why = nullptr);
// Creates `stem`, or `stem` (2) ... when taken; nothing when none can be created.
std::optional<std::filesystem::path> create_new_folder(const std::filesystem::path& parent, const std::string& stem);
// Encodes and writes (replacing) `path` through a temporary file; false on any failure, with
// the reason in `why` when given.
bool write_png_file(const std::filesystem::path& path, const std::vector<u8>& rgb, s32 width, s32 height,
                    std::string* why = nullptr);
}  // namespace ks::gpu
