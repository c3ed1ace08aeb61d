// A miniature dump written from game-file paths: each path names its innermost file and the
// containers around it ("a.szs@YAZ0@SARC@b.bfres@BFRES@c.dzr@DZX"); paths that share a
// container share it in the written dump.
#pragma once
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "filetypes/yaz0.h"
#include "support/file_bytes.h"
#include "support/format_builders.h"
#include "support/temp_dir.h"

namespace tweaks_test {
class DumpTree {
 public:
  // The innermost file's bytes, already in the format its last tag names.
  void add(const std::string& gamePath, std::string bytes) {
    std::map<std::string, Node>* level = &top_;
    Node* node = nullptr;
    std::vector<std::string> tags;
    size_t start = 0;
    while (start <= gamePath.size()) {
      const size_t end = gamePath.find('@', start);
      const std::string element = gamePath.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (isContainerTag(element) || isFormatTag(element)) {
        tags.push_back(element);
      } else if (!element.empty()) {
        // A node shared by several paths has the same tags in each.
        if (node) node->tags = tags;
        tags.clear();
        node = &(*level)[element];
        level = &node->children;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (node) {
      node->tags = tags;
      node->bytes = std::move(bytes);
    }
  }
  bool has(const std::string& topLevel) const { return top_.count(topLevel) != 0; }

  void write(const std::filesystem::path& dump) const {
    for (const auto& [name, node] : top_) ks::test::write_text(dump / name, serialise(node));
  }

 private:
  struct Node {
    std::vector<std::string> tags;
    std::string bytes;
    std::map<std::string, Node> children;
  };
  static bool isContainerTag(const std::string& t) { return t == "YAZ0" || t == "SARC" || t == "BFRES" || t == "RPX"; }
  static bool isFormatTag(const std::string& t) {
    for (const char* tag : {"DZX", "DZR", "DZS", "EVENTS", "JPC", "CHARTS", "BFLYT", "BFLIM", "MSBT", "MSBP", "BDT", "ELF"})
      if (t == tag) return true;
    return false;
  }
  static std::string serialise(const Node& node) {
    if (node.children.empty()) return node.bytes;
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& [name, child] : node.children) members.push_back({name, serialise(child)});
    std::string bytes;
    size_t i = node.tags.size();
    // The innermost container holds the members; the ones around it wrap its bytes.
    while (i > 0 && node.tags[i - 1] != "SARC" && node.tags[i - 1] != "BFRES") --i;
    if (i == 0) return node.bytes;
    bytes = node.tags[i - 1] == "SARC" ? fixtures::sarcOf(members) : fixtures::bfres(members, {});
    for (size_t k = i - 1; k > 0; --k) {
      if (node.tags[k - 1] != "YAZ0") continue;
      std::stringstream in(bytes), out;
      (void)yaz0Encode(in, out);
      bytes = out.str();
    }
    return bytes;
  }

  std::map<std::string, Node> top_;
};
}  // namespace tweaks_test
