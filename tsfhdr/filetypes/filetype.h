// The in-memory form of a game file held by one cache entry of the session: a parsed
// format object, or a RawFile that keeps the bytes unparsed.
#pragma once
#include <sstream>
#include <string>

class FileType {
 public:
  virtual ~FileType() = default;
  virtual void initEmpty() = 0;
};

class RawFile final : public FileType {
 public:
  RawFile() : data(std::ios::in | std::ios::out | std::ios::binary) {}
  explicit RawFile(const std::string& bytes)
      : data(bytes, std::ios::in | std::ios::out | std::ios::binary) {}
  void initEmpty() override {}

  std::stringstream data;
};
