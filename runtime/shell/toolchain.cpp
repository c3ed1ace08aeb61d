/*
 * Finds the toolchain folder beside the executable, checks which of its pieces exist and words the
 * message for when no module can be had. An unknown executable path stays empty from exe_dir
 * through toolchain_dir, and the callers here test for that. Nothing is cached, so pieces added
 * while the program runs are seen by the next call.
 */
#include "shell/toolchain.h"

#include <iterator>
#include <sstream>
#include <system_error>

#include "core/log.h"
#include "platform/process.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"

namespace ks::game_module {
namespace {
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
}  // namespace

std::filesystem::path exe_dir() {
  const auto exe = platform::executable_path();
  return exe.empty() ? exe : exe.parent_path();
}

// Without the executable's folder there is no toolchain; a bare relative name would look in
// whatever the working folder is.
std::filesystem::path toolchain_dir() {
  auto dir = exe_dir();
  return dir.empty() ? dir : dir / "toolchain";
}

// The system is a parameter, so either form can be made on either system. Windows gives
// "toolchain\llvm\clang.exe" where Linux gives "toolchain/llvm/clang".
std::vector<std::string> toolchain_piece_names(bool windows) {
  const char* const windows_pieces[] = {kWindowsToolchainPython, kWindowsToolchainClang, kWindowsToolchainLinker,
                                        kWindowsToolchainTranslator};
  const char* const linux_pieces[] = {kLinuxToolchainPython, kLinuxToolchainClang, kLinuxToolchainLinker,
                                      kLinuxToolchainTranslator};
  std::vector<std::string> names;
  for (const char* piece : windows ? windows_pieces : linux_pieces)
    names.push_back(std::string("toolchain") + (windows ? "\\" : "/") + piece);
  return names;
}

std::vector<std::string> missing_toolchain_pieces() {
  const auto names = toolchain_piece_names(kWindows);
  const auto dir = toolchain_dir();
  // Must keep the order of toolchain_piece_names, because a missing tools[i] is reported as
  // names[i].
  const char* const tools[] = {kToolchainPython, kToolchainClang, kToolchainLinker, kToolchainTranslator};
  std::vector<std::string> missing;
  for (size_t i = 0; i < std::size(tools); ++i) {
    // With an error code, exists returns false on a failed lookup instead of throwing, so such a
    // piece counts as missing. An empty dir reports all four.
    std::error_code ec;
    if (dir.empty() || !std::filesystem::exists(dir / platform::utf8_path(tools[i]), ec)) missing.push_back(names[i]);
  }
  return missing;
}

bool toolchain_available() { return missing_toolchain_pieces().empty(); }

std::string no_toolchain_message(std::string_view why, const std::string& folder,
                                 const std::vector<std::string>& missing, bool windows) {
  std::string lacks;
  // Joins the names as a sentence does: one gives "a", two "a and b", three "a, b and c". The
  // separator is chosen before each name, and " and " goes before the last.
  for (size_t i = 0; i < missing.size(); ++i)
    lacks += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
  const char* readme = windows ? "README.txt says under \"What you supply\""
                               : "the README says under \"Set up and run (Debian 12)\"";
  std::string text = std::string(why) + ". Kestrel builds the game module from your dump with the toolchain in " +
                     folder;
  if (!lacks.empty()) text += ", which lacks " + lacks;
  return text + ": put its pieces there as " + readme +
         " (or set KS_GAME_MODULE to a kestrel_game.dll built from this dump, as that README says).";
}

std::string no_toolchain_message(std::string_view why) {
  const auto dir = toolchain_dir();
  return no_toolchain_message(why, dir.empty() ? std::string("the folder \"toolchain\" beside the program")
                                               : platform::path_utf8(dir),
                              missing_toolchain_pieces(), kWindows);
}

std::string toolchain_build_id() {
  const auto dir = toolchain_dir();
  if (dir.empty()) return {};
  std::string text;
  // Never the front of a file a read error cut short.
  if (const int error = platform::read_whole_file(dir / "BUILD_ID", text); error != 0) {
    // A missing file is an ordinary case and stays quiet; other errors are logged. Both give an
    // empty id, and any text read so far is dropped.
    if (!platform::is_missing_file(error))
      log::warn("game module: {} cannot be read: {}", platform::path_utf8(dir / "BUILD_ID"), platform::read_error_text(error));
    return {};
  }
  // Extraction skips leading whitespace and stops at the next, so "abc12\n" gives "abc12" and a
  // blank file leaves word empty.
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}
}  // namespace ks::game_module
