// Whole files and Yaz0 round trips for tests that pack and unpack game files on disk.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <map>
#include <utility>
#include <vector>

#include "filetypes/sarc.h"
#include "filetypes/yaz0.h"

namespace fixtures {
inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void writeAll(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
// Every file below the folder by relative path, except a randomized copy's record of itself
// (".sfhd_copy_record" at the top), which holds the files' times: two copies of one seed are
// alike in everything else.
inline std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    if (it->is_regular_file() && name != ".sfhd_copy_record") files[name] = readAll(it->path());
  }
  return files;
}
inline std::string yaz0(const std::string& data) {
  std::stringstream in(data), out;
  (void)yaz0Encode(in, out);
  return out.str();
}
inline std::string unyaz0(const std::string& file) {
  std::stringstream in(file), out;
  EXPECT_EQ(yaz0Decode(in, out), YAZ0Error::NONE);
  return out.str();
}
inline std::string sarcOf(std::vector<std::pair<std::string, std::string>> m) {
  FileTypes::SARCFile f;
  for (auto& [k, v] : m) f.files[k] = v;
  std::stringstream out;
  (void)f.write(out);
  return out.str();
}
inline std::map<std::string, std::string> members(const std::string& bytes) {
  FileTypes::SARCFile f;
  std::stringstream in(bytes);
  EXPECT_EQ(f.load(in), SARCError::NONE);
  return {f.files.begin(), f.files.end()};
}
// One member of an archive's bytes; empty when it has none of that name.
inline std::string member(const std::string& sarcBytes, const std::string& name) {
  FileTypes::SARCFile f;
  std::stringstream in(sarcBytes);
  EXPECT_EQ(f.load(in), SARCError::NONE);
  const std::string* bytes = f.getFile(name);
  return bytes ? *bytes : std::string();
}
// Bytes from hexadecimal digit pairs; blanks between pairs are skipped.
inline std::string hex(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i + 1 < digits.size();) {
    if (digits[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}
}  // namespace fixtures
