#include "shell/game_dump.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <system_error>
#include <vector>

#include "online/protocol.h"
#include "platform/folder_walk.h"
#include "platform/sha.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"

namespace ks {
namespace fs = std::filesystem;

namespace {
bool missing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Present means the status query succeeded, whatever kind of object it found.
bool status_ok(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// Why `p` cannot be looked at; nothing when it can, also when nothing is there.
std::error_code look_error(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return missing(ec) ? std::error_code{} : ec;
}

// Whether the main module is there or cannot be looked for (a folder on the way the user may
// not enter): either way the folder is to be checked as a dump, never taken for empty.
bool may_hold_main_module(const fs::path& folder) {
  const fs::path rpx = folder / "code" / "ostra.rpx";
  return look_error(rpx) || status_ok(rpx);
}

struct Listed {
  fs::path path;
  bool folder = false;
};

// Through the platform's walk, which reaches folders past Windows' 260 characters; a listing
// error leaves what was read.
std::vector<Listed> list_folder(const fs::path& folder, std::error_code& ec) {
  std::vector<Listed> out;
  for (const auto& e : platform::folder_entries(folder, ec)) out.push_back({folder / e.name, e.folder});
  return out;
}

std::vector<Listed> list_folder(const fs::path& folder) {
  std::error_code ec;
  return list_folder(folder, ec);
}

std::string cannot_open(const std::string& which, const std::error_code& ec) {
  return fmt::format("{} can't be opened ({}). Check that your user may open the dump's folders.", which,
                     ec.message());
}

// A real meta.xml is a few kilobytes; a larger file is not read. Only a regular file is opened: a
// named pipe would wait for a writer for ever.
constexpr u64 kMetaReadLimit = 1 << 20;
// A title id is 16 digits and a version a few: longer values are cut.
constexpr size_t kMetaValueLimit = 64;

// The text, empty when there is none; false when the file is there but cannot be read whole.
bool read_meta_text(const fs::path& p, std::string& text, int& error) {
  text.clear();
  std::error_code ec;
  if (!fs::is_regular_file(p, ec) || fs::file_size(p, ec) > kMetaReadLimit || ec) return true;
  error = platform::read_whole_file(p, text);
  return error == 0;
}

std::string sha1_hex(std::span<const u8> bytes) {
  platform::Sha1 hash;
  if (!hash.ok()) return {};
  hash.update(bytes);
  if (!hash.ok()) return {};
  std::string hex;
  for (u8 b : hash.finish()) hex += fmt::format("{:02x}", b);
  return hex;
}

// The main module's place in a dump as messages name it, with this platform's separator.
std::string main_module_name() { return platform::path_utf8((fs::path("code") / "ostra.rpx").make_preferred()); }

std::string kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a named pipe";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    default: return "not a regular file";
  }
}
}  // namespace

std::string read_meta_tag(std::string_view xml, std::string_view tag) {
  // The first "<tag...>" whose text runs up to a '<'; scanned by hand, since a recursive
  // matcher overflows the stack on long values.
  const std::string open = "<" + std::string(tag);
  const size_t at = xml.find(open);
  if (at == std::string_view::npos) return {};
  const size_t close = xml.find('>', at + open.size());
  if (close == std::string_view::npos) return {};
  const size_t end = xml.find('<', close + 1);
  if (end == std::string_view::npos) return {};
  std::string value(xml.substr(close + 1, std::min(end - close - 1, kMetaValueLimit)));
  for (char& c : value)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return value;
}

std::string sha1_file_hex(const fs::path& file) {
  // A read that fails or comes up short has no digest.
  std::vector<u8> bytes;
  if (platform::read_whole_file(file, bytes) != 0) return {};
  return sha1_hex(bytes);
}

GameRoot check_game_folder(const fs::path& folder) { return check_game_folder(folder, game_identity()); }

GameRoot check_game_folder(const fs::path& folder, const GameIdentity& id) {
  if (may_hold_main_module(folder)) return {folder, validate_game_folder(folder, id)};
  std::error_code ec;
  const auto entries = list_folder(folder, ec);
  // Unlisted, a dump in a sub-folder would be taken for absent.
  if (ec && !missing(ec)) return {folder, cannot_open("This folder", ec)};
  std::string refusals;
  for (const auto& entry : entries) {
    if (!entry.folder || !may_hold_main_module(entry.path)) continue;
    std::string why = validate_game_folder(entry.path, id);
    if (why.empty()) return {entry.path, {}};
    // Such a build refuses every dump alike: naming each adds nothing.
    if (why == no_identity_message()) return {folder, why};
    refusals += fmt::format(" In \"{}\": {}", mp::printable(platform::path_utf8(entry.path.filename())), why);
  }
  if (refusals.empty()) return {folder, validate_game_folder(folder, id)};
  return {folder, "None of the dumps in this folder can be played." + refusals};
}

std::string no_identity_message() {
  return "This build of Kestrel has no identity of the game (the title identifier and the SHA-1 of " +
         main_module_name() +
         "), so it refuses every dump. Configure it with -DKS_GAME_TITLE_ID_USA=<16 hex digits> "
         "-DKS_GAME_RPX_SHA1=<40 hex digits>, the game's own values, as the README's section \"The supported "
         "edition\" says.";
}

std::string validate_game_folder(const fs::path& folder) {
  return validate_game_folder(folder, game_identity());
}

std::string validate_game_folder(const fs::path& folder, const GameIdentity& id) {
  const fs::path rpx = folder / "code" / "ostra.rpx";
  if (const std::error_code ec = look_error(rpx)) {
    // The folder, or its code folder, may not be entered: the dump may well be there.
    const std::string which = look_error(folder / "code")           ? "This folder"
                              : ec == std::errc::permission_denied ? "Its code folder"
                                                                   : main_module_name();
    return cannot_open(which, ec);
  }
  if (!status_ok(rpx)) {
    if (status_ok(folder)) {
      const auto entries = list_folder(folder);
      for (const char* ext : {".wud", ".wux", ".iso"}) {
        for (const auto& e : entries) {
          if (e.path.filename().extension() == ext) {
            return fmt::format(
                "This folder has a disc image ({}). Kestrel needs the decrypted dump: the folder "
                "with code, content and meta (for example from a title installer, or dumped "
                "with a console dumping tool).",
                ext);
          }
        }
      }
    }
    return "This isn't a Starfold HD dump: there is no " + main_module_name() + " in it. Choose the folder "
           "that contains the code, content and meta folders.";
  }

  std::error_code ec;
  const fs::file_status st = fs::status(rpx, ec);
  if (!ec && st.type() != fs::file_type::regular)
    return main_module_name() + " is " + kind_of(st.type()) + ", not the game's executable. Choose the folder that "
           "contains the code, content and meta folders of your dump.";
  // Read once and whole: a read error is never taken for another revision.
  std::vector<u8> image;
  if (const int error = platform::read_whole_file(rpx, image); error != 0)
    return main_module_name() + " can't be read (" + platform::read_error_text(error) +
           "). Check that your user may read the dump's files.";

  // Without the identity every dump would be taken for another title or revision.
  if (id.usa_title_id.empty() || id.rpx_sha1.empty()) return no_identity_message();

  std::string meta;
  if (int error = 0; !read_meta_text(folder / "meta" / "meta.xml", meta, error))
    return platform::path_utf8((fs::path("meta") / "meta.xml").make_preferred()) + " can't be read (" +
           platform::read_error_text(error) + "). Check that your user may read the dump's files.";
  const std::string title = read_meta_tag(meta, "title_id");
  const std::string version = read_meta_tag(meta, "title_version");
  if (!title.empty()) {
    if (title.size() == 16 && title == id.usa_title_id) {
      // accepted
    } else if (title.size() == 16 && title == id.jpn_title_id) {
      return "This is the Japanese release (WUP-P-QXVJ). Kestrel supports the USA release "
             "(WUP-P-QXVE) only.";
    } else if (title.size() == 16 && title == id.eur_title_id) {
      return "This is the European release (WUP-P-QXVP). Kestrel supports the USA release "
             "(WUP-P-QXVE) only.";
    } else if (title.size() >= 8 && title.compare(0, 8, "0005000E") == 0) {
      return "This is an update or DLC package, not the game. Choose the game's own folder "
             "(title " + id.usa_title_id + ").";
    } else {
      return "This is a different title (" + title + "). Kestrel runs The Starfold HD, USA (" +
             id.usa_title_id + ").";
    }
  }

  const std::string digest = sha1_hex(image);
  if (digest.size() == 40 && digest == id.rpx_sha1) return {};
  std::string msg = main_module_name() + " doesn't match the supported revision (USA v0";
  if (!version.empty()) msg += ", this copy reports version " + version;
  msg += "). Kestrel is built for that exact executable; an updated or modified copy won't work. "
         "(SHA-1 " + digest + ")";
  return msg;
}
}  // namespace ks
