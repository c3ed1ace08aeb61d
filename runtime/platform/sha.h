// SHA-1 and SHA-256 digests (BCrypt on Windows, OpenSSL here).
#pragma once
#include <array>
#include <memory>
#include <span>

#include "base/types.h"

namespace ks::platform {
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  // False when the hash provider is unavailable; update and finish then do nothing.
  bool ok() const;
  void update(std::span<const u8> data);
  std::array<u8, 20> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::array<u8, 20> sha1(std::span<const u8> data);
std::array<u8, 32> sha256(std::span<const u8> data);
}  // namespace ks::platform
