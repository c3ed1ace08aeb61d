/*
 * Text, system and compression helpers that mostly stand alone, built over the platform layer, the
 * standard library and zlib. The public trim overloads share two templates, the error texts all
 * pass through Win32ErrorText, and the folder probe takes its file names from the random string
 * code. The cached core count is the only state kept between calls.
 */
#include "host/platform_utils.h"

#include <fmt/format.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <random>

#include "host/lib_support.h"
#include "platform/cpu_info.h"
#include "platform/os_version.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/thread_name.h"
#include "platform/file_handle.h"

namespace {
constexpr std::string_view kWhitespace = "\t\n\v\f\r ";

// Every writer stores the same value, so a race only repeats the query.
std::atomic<u32> g_physical_cores{0};

// One body serves both text types: a string erases its characters, while a view only moves its
// start. When every character is in the set, or the text is empty, the search gives npos, which is
// clamped to the size so that everything goes.
template <typename Text>
Text& trim_left(Text& text, std::string_view set) {
  size_t first = std::string_view(text).find_first_not_of(set);
  if (first == std::string_view::npos) first = text.size();
  if constexpr (std::is_same_v<Text, std::string>)
    text.erase(0, first);
  else
    text.remove_prefix(first);
  return text;
}

template <typename Text>
Text& trim_right(Text& text, std::string_view set) {
  size_t last = std::string_view(text).find_last_not_of(set);
  // Turns the index of the last kept character into a length: trimming spaces from "ab  " finds
  // index 1 and keeps 2. With nothing to keep, npos becomes 0.
  size_t keep = last == std::string_view::npos ? 0 : last + 1;
  if constexpr (std::is_same_v<Text, std::string>)
    text.erase(keep);
  else
    text.remove_suffix(text.size() - keep);
  return text;
}

// Puts the last system error on its own line before the message; when no error is set the message
// stands alone.
std::string with_last_error(std::string_view message) {
  std::string last = LastErrorText();
  return last.empty() ? std::string(message) : fmt::format("{}\n{}", last, message);
}
}  // namespace

void SetCurrentThreadName(const char* utf8_name) {
  ks::platform::set_current_thread_name(utf8_name);
}

u32 ChoosePhysicalCoreCount(u32 hardware_threads, u32 cores) {
  // A count of 0, or one not below the thread count, falls back to the threads: (16, 8) gives 8,
  // (16, 0) gives 16 and (4, 8) gives 4.
  return cores > 0 && cores < hardware_threads ? cores : hardware_threads;
}

u32 PhysicalCoreCount() {
  u32 n = g_physical_cores.load(std::memory_order_relaxed);
  // Zero marks a count not yet stored. Relaxed order is enough because no other data depends on
  // this value.
  if (n) return n;
  n = ChoosePhysicalCoreCount(ks::platform::hardware_thread_count(),
                              ks::platform::query_physical_cores());
  g_physical_cores.store(n, std::memory_order_relaxed);
  return n;
}

std::string& TrimLeft(std::string& text, std::string_view set) { return trim_left(text, set); }
std::string_view& TrimLeft(std::string_view& text, std::string_view set) {
  return trim_left(text, set);
}
std::string& TrimRight(std::string& text, std::string_view set) { return trim_right(text, set); }
std::string_view& TrimRight(std::string_view& text, std::string_view set) {
  return trim_right(text, set);
}
std::string& Trim(std::string& text, std::string_view set) {
  // The right end goes first, so a string has fewer characters to shift when its front is erased.
  return TrimLeft(TrimRight(text, set), set);
}
std::string_view& Trim(std::string_view& text, std::string_view set) {
  return TrimLeft(TrimRight(text, set), set);
}

std::string TrimWhitespaceLeft(std::string_view text) {
  // The view is a by-value parameter, so trimming it leaves the caller's view as it was.
  return std::string(TrimLeft(text, kWhitespace));
}
std::string TrimWhitespaceRight(std::string_view text) {
  return std::string(TrimRight(text, kWhitespace));
}

// The pieces point into the caller's text, which must outlive them. "a,,b" split at ',' gives "a",
// "" and "b", and an empty text gives one empty piece.
std::vector<std::string_view> SplitViews(std::string_view text, char delimiter) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(delimiter, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::vector<std::string> SplitStrings(std::string_view text, char delimiter) {
  auto views = SplitViews(text, delimiter);
  return std::vector<std::string>(views.begin(), views.end());
}

std::string Win32ErrorText(u32 code) {
  if (code == 0) return {};
  std::string text = ks::platform::system_error_message(int(code));
  if (text.empty()) return fmt::format("{}: {:#x}", "Error code", code);
  return fmt::format("{}: {}", "Error", text);
}

std::string LastErrorText() { return Win32ErrorText(u32(ks::platform::last_error())); }

std::string ExceptionText(const std::exception& e) { return with_last_error(e.what()); }

std::string ErrorCodeText(const std::error_code& e) { return with_last_error(e.message()); }

HostVersion HostOsVersion() {
  auto v = ks::platform::os_version();
  if (!v) lib_bridge::fatal("lib_assert failed");
  return HostVersion{v->major, v->minor};
}

bool HostIsWindows81OrNewer(const HostVersion& v) {
  // The minor number counts only for major 6: 6.3 and 10.0 pass, 6.2 does not.
  return v.major > 6 || (v.major == 6 && v.minor >= 3);
}

bool HostIsWindows10OrNewer(const HostVersion& v) { return v.major >= 10; }

std::string ParentProcessImagePath() { return ks::platform::parent_process_image_path(); }

bool IsDirectoryWritable(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::status(path, ec)) || ec) return false;
  // Only a name that is already taken leads to another try; a failed create answers false at once.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto candidate = path / fmt::format("_{}.tmp", RandomAlphanumeric(8));
    // A dangling link counts as taken, so the probe never writes through one.
    if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) continue;
    // "x": never opens a file that appeared since the check.
    std::FILE* f = ks::platform::create_new_stream(candidate);
    if (!f) return false;
    std::fclose(f);
    std::filesystem::remove(candidate, ec);
    return true;
  }
  return false;
}

std::filesystem::path RelativePath(const std::filesystem::path& path,
                                   const std::filesystem::path& base) {
  std::error_code ec;
  // Uses the error-code form and throws by itself, so the exception names the path that failed.
  // The weak form also accepts paths whose last parts do not exist.
  auto canonical = [&ec](const std::filesystem::path& p) {
    auto r = std::filesystem::weakly_canonical(p, ec);
    if (ec) throw std::filesystem::filesystem_error("weakly_canonical", p, ec);
    return r;
  };
  auto p = canonical(path);
  auto b = canonical(base);
  // This step compares path elements without looking at the disk, so links and ".." must already
  // be resolved. For example, /a/b/c against /a/d gives ../b/c.
  return p.lexically_relative(b);
}

// Takes the base first, the reverse of RelativePath, and hands back the path unchanged on any
// exception.
std::filesystem::path RelativePathOrSelf(const std::filesystem::path& base,
                                         const std::filesystem::path& path) {
  try {
    return RelativePath(path, base);
  } catch (...) {
    return path;
  }
}

std::string RandomAlphanumeric(size_t length) {
  return RandomString(length, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890");
}

std::string RandomString(size_t length, std::string_view alphabet) {
  if (alphabet.empty()) return {};
  std::random_device device;
  std::mt19937 engine(device());
  // Both bounds are inclusive, hence the - 1; an empty alphabet would wrap it round, which the
  // early return prevents.
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s(length, '\0');
  for (auto& c : s) c = alphabet[pick(engine)];
  return s;
}

std::optional<std::vector<u8>> InflateToVector(std::span<const u8> compressed,
                                               size_t first_step) {
  // zlib counts input in a uInt, and the whole buffer is handed over in one go.
  if (compressed.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream z{};
  // 15 + 32: a zlib or gzip wrapper, recognised from the header.
  if (inflateInit2(&z, 15 + 32) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = uInt(compressed.size());
  std::optional<std::vector<u8>> result;
  try {
    std::vector<u8> out;
    size_t step = first_step;
    for (;;) {
      size_t written = size_t(z.total_out);
      // The growth doubles, not the size: a first step of 100 gives sizes of 100, 300 and 700.
      // Resizing may move the buffer, so next_out is worked out afresh from total_out on each
      // pass.
      out.resize(out.size() + step);
      z.next_out = out.data() + written;
      z.avail_out = uInt(std::min<size_t>(out.size() - written, std::numeric_limits<uInt>::max()));
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        // Cuts off the unused tail of the last growth step.
        out.resize(size_t(z.total_out));
        result = std::move(out);
        break;
      }
      // Z_OK means there is more to do, so the loop goes on with more room. Truncated input ends
      // here too, because a pass that can make no progress returns Z_BUF_ERROR.
      if (rc != Z_OK) break;
      step *= 2;
    }
  } catch (const std::exception&) {
    // The output outgrew memory.
  }
  // Reached after success, a bad stream and a failed allocation alike, since the catch above keeps
  // an exception from skipping the release of zlib's state.
  inflateEnd(&z);
  return result;
}
