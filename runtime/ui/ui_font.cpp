/*
 * Finds the UI font on disk and keeps its bytes for the rest of the process. load_font_file tries
 * the shared font first and the system font second; the functions below it take their paths as
 * arguments, so a load can also be run on given places.
 */
#include "ui/ui_font.h"

#include <system_error>

#include "core/log.h"
#include "host/companion.h"
#include "platform/ui_window.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"

namespace ks::ui {
namespace fs = std::filesystem;

namespace {
// All of the file or nothing: a font cut short by a read error is not loaded.
void read_whole(const fs::path& p, std::vector<u8>& out) {
  if (const int error = platform::read_whole_file(p, out); error != 0 && !platform::is_missing_file(error))
    log::warn("UI font: {} cannot be read: {}", platform::path_utf8(p), platform::read_error_text(error));
}
}  // namespace

std::optional<fs::path> find_shared_font(const std::optional<fs::path>& companion) {
  if (!companion) return std::nullopt;
  fs::path p = *companion / "resources" / "sharedFonts" / "CafeStd.ttf";
  std::error_code ec;
  // The error_code overload turns a failed lookup into "no shared font" instead of an exception.
  const auto st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  return p;
}

std::optional<fs::path> find_shared_font() { return find_shared_font(find_companion_installation()); }

fs::path system_font_path() {
  fs::path p = platform::ui_font_file();
  return p.empty() ? fs::path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") : p;
}

bool read_font_file(const std::optional<fs::path>& shared, const fs::path& fallback, std::vector<u8>& out) {
  out.clear();
  if (shared) {
    read_whole(*shared, out);
    if (!out.empty()) log::info("UI font: {}", platform::path_utf8(*shared));
  }
  // A shared font that is unreadable or has no bytes leaves out empty, which is what sends the
  // load on to the fallback.
  if (out.empty()) read_whole(fallback, out);
  return !out.empty();
}

void read_font_file_or_fail(const std::optional<fs::path>& shared, const fs::path& fallback, std::vector<u8>& out) {
  if (!read_font_file(shared, fallback, out))
    log::fatal("Could not load the Windows UI font ({})", platform::path_utf8(fallback));
}

const u8* load_font_file(s32& size) {
  // Static and left alone once filled, so the returned pointer stays valid and still belongs to
  // this function.
  static std::vector<u8> bytes;
  if (bytes.empty()) read_font_file_or_fail(find_shared_font(), system_font_path(), bytes);
  size = s32(bytes.size());
  return bytes.data();
}
}  // namespace ks::ui
