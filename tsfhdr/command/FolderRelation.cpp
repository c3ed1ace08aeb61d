#include "command/FolderRelation.h"

#include <optional>
#include <system_error>
#include <vector>

#include "platform/file_identity.h"
#include "utility/string.h"

namespace fs = std::filesystem;

namespace {
// The path with its existing part resolved (links, "." and "..", the case the file system
// keeps) and the rest normalised; never throws.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path out = fs::weakly_canonical(absolute, ec);
  if (ec) out = absolute.lexically_normal();
  // "a/b/" and "a/b" are one folder.
  if (!out.empty() && out.filename().empty()) out = out.parent_path();
  return out;
}

bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return true;
}

// The path itself and each of its parents that exists, nearest first, with its identity.
std::vector<std::pair<fs::path, ks::platform::FileIdentity>> existingChain(const fs::path& path) {
  std::vector<std::pair<fs::path, ks::platform::FileIdentity>> chain;
  for (fs::path p = path;; p = p.parent_path()) {
    if (const auto id = ks::platform::file_identity(p)) chain.emplace_back(p, *id);
    if (p == p.parent_path() || p.empty()) break;
  }
  return chain;
}

std::string quoted(const fs::path& path) {
  std::string text = Utility::Str::pathToUTF8(path);
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      static const char digits[] = "0123456789ABCDEF";
      out += "\\x";
      out += digits[u >> 4];
      out += digits[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}
}  // namespace

FolderRelation relateFolders(const fs::path& dump, const fs::path& output) {
  const fs::path d = resolved(dump), o = resolved(output);
  if (d == o) return FolderRelation::SAME;
  if (within(o, d)) return FolderRelation::INSIDE;
  if (within(d, o)) return FolderRelation::HOLDS;
  // The spellings differ; the objects they reach may not.
  const auto dumpChain = existingChain(d), outputChain = existingChain(o);
  if (!dumpChain.empty() && dumpChain.front().first == d) {
    const auto& dumpId = dumpChain.front().second;
    for (const auto& [path, id] : outputChain)
      if (id == dumpId) return path == o ? FolderRelation::SAME : FolderRelation::INSIDE;
  }
  if (!outputChain.empty() && outputChain.front().first == o) {
    const auto& outputId = outputChain.front().second;
    for (const auto& [path, id] : dumpChain)
      if (id == outputId) return FolderRelation::HOLDS;
  }
  return FolderRelation::APART;
}

std::string folderRelationLine(FolderRelation relation, const fs::path& dump, const fs::path& output) {
  const char* how = relation == FolderRelation::SAME     ? " is the game dump "
                    : relation == FolderRelation::INSIDE ? " lies inside the game dump "
                    : relation == FolderRelation::HOLDS  ? " holds the game dump "
                                                         : nullptr;
  if (how == nullptr) return {};
  return "The output folder " + quoted(output) + how + quoted(dump) +
         ": the dump is never written, so choose an output folder outside it";
}
