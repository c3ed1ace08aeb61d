#include "command/FolderRelation.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "platform/file_identity.h"
#include "platform/folder_walk.h"
#include "platform/utf8_path.h"
#include "utility/string.h"

namespace fs = std::filesystem;
using ks::platform::FileIdentity;

namespace {
fs::path withoutLongPrefix(const fs::path& path) {
  // Only Windows has the form; elsewhere a backslash is a character of a name.
  if constexpr (fs::path::preferred_separator != '\\') return path;
  using Native = fs::path::string_type;
  const Native& text = path.native();
  const Native unc = fs::path("\\\\?\\UNC\\").native(), plain = fs::path("\\\\?\\").native();
  if (text.rfind(unc, 0) == 0) return fs::path(fs::path("\\\\").native() + text.substr(unc.size()));  // native text
  if (text.rfind(plain, 0) == 0) return fs::path(text.substr(plain.size()));  // native text
  return path;
}

// The path made absolute without touching its names: ".." must stay where it was written.
fs::path absoluteAsWritten(const fs::path& path) {
  const fs::path plain = withoutLongPrefix(path);
  if (plain.is_absolute()) return plain;
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  return ec ? plain : here / plain;
}

// Components of a path as written, each separator spelling alike.
std::vector<fs::path> namesOf(const fs::path& path) {
  std::vector<fs::path> names;
  for (const fs::path& name : path.relative_path())
    if (!name.empty()) names.push_back(name);
  return names;
}

// The folders that exist resolved and the rest normalised as text (no link can lie in it);
// for the comparison of paths that need not be written through.
fs::path resolvedAsText(const fs::path& path) {
  const fs::path absolute = absoluteAsWritten(path);
  fs::path existing = absolute.root_path(), rest;
  bool missing = false;
  for (const fs::path& name : namesOf(absolute)) {
    if (missing || !ks::platform::file_identity(existing / name)) {
      missing = true;
      rest /= name;
    } else {
      existing /= name;
    }
  }
  fs::path out = ks::platform::final_path(existing).value_or(existing);
  out = withoutLongPrefix(out);
  if (!rest.empty()) out = (out / rest).lexically_normal();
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
std::vector<std::pair<fs::path, FileIdentity>> existingChain(const fs::path& path) {
  std::vector<std::pair<fs::path, FileIdentity>> chain;
  for (fs::path p = path;; p = p.parent_path()) {
    if (const auto id = ks::platform::file_identity(p)) chain.emplace_back(p, *id);
    if (p == p.parent_path() || p.empty()) break;
  }
  return chain;
}

// The identity of every folder of the dump tree below its root, links followed as the copy
// follows them: a folder a link of the dump reaches is the dump's.
IdentitySet foldersBelow(const fs::path& dump) {
  FolderTree tree;
  std::error_code ec;
  walkFolderTree(dump, tree, ec);
  if (const auto self = ks::platform::file_identity(dump)) tree.folders.erase(*self);
  return std::move(tree.folders);
}

bool walkBelow(const fs::path& root, const fs::path& relative, FolderTree& tree, std::error_code& error,
               bool identities) {
  std::error_code listing;
  const auto entries = ks::platform::folder_entries(relative.empty() ? root : root / relative, listing);
  if (listing) {
    // Passed over, never the end of the walk: what follows it must still be seen.
    if (relative.empty()) {
      error = listing;
      return false;
    }
    tree.unreadable.push_back(relative);
    return true;
  }
  for (const auto& entry : entries) {
    const fs::path path = relative / entry.name;
    if (!entry.folder) {
      std::error_code status;
      if (ks::platform::regular_file_size(root / path, status)) {
        tree.files.push_back(path);
        // Known by what it is: another name or a link that reaches it is the dump's file too.
        if (identities)
          if (const auto id = ks::platform::file_identity(root / path)) tree.fileIdentities.insert(*id);
      } else if (status) {
        // A file in a folder that may be listed but not searched: it is there, and not read.
        tree.untold.push_back(path);
      }
      continue;
    }
    const auto id = ks::platform::file_identity(root / path);
    if (!id) {
      // A link to a folder that is gone holds no file; a folder that cannot be asked is not read.
      if (!entry.link) tree.unreadable.push_back(path);
      continue;
    }
    if (!tree.folders.insert(*id).second) {
      tree.loop = path;
      error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return false;
    }
    if (!walkBelow(root, path, tree, error, identities)) return false;
  }
  return true;
}

}  // namespace

bool walkFolderTree(const fs::path& root, FolderTree& tree, std::error_code& error, bool fileIdentities) {
  tree = {};
  error.clear();
  const auto self = ks::platform::file_identity(root);
  if (!self) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  tree.folders.insert(*self);
  const bool ok = walkBelow(root, fs::path(), tree, error, fileIdentities);
  std::sort(tree.files.begin(), tree.files.end());
  return ok;
}

std::vector<fs::path> filesFollowingLinks(const fs::path& root, std::error_code& error) {
  FolderTree tree;
  if (walkFolderTree(root, tree, error) && (!tree.unreadable.empty() || !tree.untold.empty()))
    error = std::make_error_code(std::errc::permission_denied);
  return std::move(tree.files);
}

fs::path plainForm(const fs::path& path) { return withoutLongPrefix(path); }

std::string quotedPath(const fs::path& path) {
  std::string text = ks::platform::path_utf8(path);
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

fs::path writePath(const fs::path& output, std::string& failure) {
  const fs::path absolute = absoluteAsWritten(output);
  fs::path existing = absolute.root_path(), rest;
  bool missing = false;
  for (const fs::path& name : namesOf(absolute)) {
    if (!missing && ks::platform::file_identity(existing / name)) {
      existing /= name;
      continue;
    }
    missing = true;
    // Once a folder on the way is made, ".." after it leaves through whatever that folder's
    // parent is then; the spelling would decide where the copy goes.
    if (name == "..") {
      failure = "The output folder " + quotedPath(output) + " goes up with \"..\" after " + quotedPath(existing / rest) +
                ", which does not exist yet: name the output folder without \"..\" there";
      return {};
    }
    if (name != ".") rest /= name;
  }
  const auto resolved = ks::platform::final_path(existing);
  if (!resolved) {
    failure = "The output folder " + quotedPath(output) + " cannot be resolved: " + quotedPath(existing) +
              " cannot be read";
    return {};
  }
  const fs::path plain = withoutLongPrefix(*resolved);
  return rest.empty() ? plain : plain / rest;
}

FolderRelation relateFolders(const fs::path& dump, const fs::path& output) {
  const fs::path d = resolvedAsText(dump), o = resolvedAsText(output);
  if (d == o) return FolderRelation::SAME;
  if (within(o, d)) return FolderRelation::INSIDE;
  if (within(d, o)) return FolderRelation::HOLDS;
  // The spellings differ; the objects they reach may not. Each existing folder on the output's
  // way is checked against the dump and every folder in it.
  const auto dumpChain = existingChain(d), outputChain = existingChain(o);
  if (!dumpChain.empty() && dumpChain.front().first == d) {
    const FileIdentity& dumpId = dumpChain.front().second;
    const auto inDump = foldersBelow(d);
    for (const auto& [path, id] : outputChain) {
      if (id == dumpId) return path == o ? FolderRelation::SAME : FolderRelation::INSIDE;
      if (inDump.count(id) != 0) return FolderRelation::INSIDE;
    }
  }
  if (!outputChain.empty() && outputChain.front().first == o) {
    const FileIdentity& outputId = outputChain.front().second;
    for (const auto& [path, id] : dumpChain)
      if (id == outputId) return FolderRelation::HOLDS;
  }
  return FolderRelation::APART;
}

std::string folderRelationLine(FolderRelation relation, const fs::path& dump, const fs::path& output,
                               bool secondMount) {
  const char* how = relation == FolderRelation::SAME     ? " is the game dump "
                    : relation == FolderRelation::INSIDE ? " lies inside the game dump "
                    : relation == FolderRelation::HOLDS  ? " holds the game dump "
                                                         : nullptr;
  if (how == nullptr) return {};
  return "The output folder " + quotedPath(output) + how + quotedPath(dump) +
         (secondMount ? " seen through a second mount" : "") +
         ": the dump is never written, so choose an output folder outside it";
}
