#include "shell/game_dump.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/folder_walk.h"
#include "platform/sha.h"
#include "platform/file_handle.h"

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

struct Listed {
  fs::path path;
  bool folder = false;
};

// Through the platform's walk, which reaches folders past Windows' 260 characters; a listing
// error leaves what was read.
std::vector<Listed> list_folder(const fs::path& folder) {
  std::error_code ec;
  std::vector<Listed> out;
  for (const auto& e : platform::folder_entries(folder, ec)) out.push_back({folder / e.name, e.folder});
  return out;
}

// A real meta.xml is a few kilobytes; more is not read. Only a regular file is opened: a
// named pipe would wait for a writer for ever.
constexpr std::streamsize kMetaReadLimit = 1 << 20;
// A title id is 16 digits and a version a few: longer values are cut.
constexpr size_t kMetaValueLimit = 64;

std::string read_meta_text(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return {};
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::string text(size_t(kMetaReadLimit), '\0');
  in.read(text.data(), kMetaReadLimit);
  text.resize(size_t(in.gcount()));
  return text;
}

// The main module's place in a dump as messages name it, with this platform's separator.
std::string main_module_name() { return (fs::path("code") / "ostra.rpx").make_preferred().string(); }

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
  for (const auto& entry : list_folder(folder))
    if (entry.folder && has_main_module(entry.path)) return entry.path;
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
  if (std::FILE* f = platform::open_read_stream(rpx)) {
    std::fclose(f);
  } else {
    return main_module_name() + " can't be read (" + std::error_code(errno, std::generic_category()).message() +
           "). Check that your user may read the dump's files.";
  }

  const std::string meta = read_meta_text(folder / "meta" / "meta.xml");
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
  std::string msg = main_module_name() + " doesn't match the supported revision (USA v0";
  if (!version.empty()) msg += ", this copy reports version " + version;
  msg += "). Kestrel is built for that exact executable; an updated or modified copy won't work. "
         "(SHA-1 " + digest + ")";
  return msg;
}
}  // namespace ks
