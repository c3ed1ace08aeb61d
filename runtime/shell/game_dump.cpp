#include "shell/game_dump.h"

#include <fmt/format.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/sha.h"

namespace ks {
namespace fs = std::filesystem;

namespace {
// Present means the status query succeeded, whatever kind of object it found.
bool status_ok(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool has_main_module(const fs::path& folder) { return status_ok(folder / "code" / "ostra.rpx"); }

std::vector<fs::path> list_folder(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // A listing error ends the listing.
  for (; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

std::string read_whole_text(const fs::path& p) {
  std::ifstream in(p);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

std::string read_meta_tag(std::string_view xml, std::string_view tag) {
  try {
    std::regex re("<" + std::string(tag) + "[^>]*>([^<]*)<", std::regex::ECMAScript);
    std::match_results<std::string_view::const_iterator> m;
    if (std::regex_search(xml.begin(), xml.end(), m, re) && m[1].matched) return m[1].str();
  } catch (const std::regex_error&) {
  }
  return {};
}

std::string sha1_file_hex(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  platform::Sha1 hash;
  if (!hash.ok()) return {};
  std::vector<u8> buf(1 << 20);
  while (in) {
    in.read(reinterpret_cast<char*>(buf.data()), std::streamsize(buf.size()));
    auto n = in.gcount();
    if (n > 0) hash.update({buf.data(), size_t(n)});
  }
  if (!hash.ok()) return {};
  std::string hex;
  for (u8 b : hash.finish()) hex += fmt::format("{:02x}", b);
  return hex;
}

fs::path find_game_root(const fs::path& folder) {
  if (has_main_module(folder)) return folder;
  for (const auto& entry : list_folder(folder)) {
    std::error_code ec;
    if (fs::is_directory(fs::status(entry, ec)) && has_main_module(entry)) return entry;
  }
  return folder;
}

std::string validate_game_folder(const fs::path& folder) {
  return validate_game_folder(folder, game_identity());
}

std::string validate_game_folder(const fs::path& folder, const GameIdentity& id) {
  const fs::path rpx = folder / "code" / "ostra.rpx";
  if (!status_ok(rpx)) {
    if (status_ok(folder)) {
      const auto entries = list_folder(folder);
      for (const char* ext : {".wud", ".wux", ".iso"}) {
        for (const auto& e : entries) {
          if (e.filename().extension() == ext) {
            return fmt::format(
                "This folder has a disc image ({}). Kestrel needs the decrypted dump: the folder "
                "with code, content and meta (for example from a title installer, or dumped "
                "with a console dumping tool).",
                ext);
          }
        }
      }
    }
    return "This isn't a Starfold HD dump: there is no code\\ostra.rpx in it. Choose the folder "
           "that contains the code, content and meta folders.";
  }

  const std::string meta = read_whole_text(folder / "meta" / "meta.xml");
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

  const std::string digest = sha1_file_hex(rpx);
  if (digest.size() == 40 && digest == id.rpx_sha1) return {};
  std::string msg = "code\\ostra.rpx doesn't match the supported revision (USA v0";
  if (!version.empty()) msg += ", this copy reports version " + version;
  msg += "). Kestrel is built for that exact executable; an updated or modified copy won't work. "
         "(SHA-1 " + digest + ")";
  return msg;
}
}  // namespace ks
