/*
 * Computes SHA-1 and SHA-256 through OpenSSL's EVP interface, either piece by piece with Sha1 or
 * in one call. A Sha1 object serves one message: its ok flag gates each step, and finish clears
 * it.
 */
#include <openssl/evp.h>

#include "platform/sha.h"

namespace ks::platform {
struct Sha1::Impl {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
};

Sha1::Sha1() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  impl_->ok = impl_->ctx && EVP_DigestInit_ex(impl_->ctx, EVP_sha1(), nullptr) == 1;
}

Sha1::~Sha1() {
  if (impl_->ctx) EVP_MD_CTX_free(impl_->ctx);
}

bool Sha1::ok() const { return impl_->ok; }

void Sha1::update(std::span<const u8> data) {
  if (impl_->ok && !data.empty()) impl_->ok = EVP_DigestUpdate(impl_->ctx, data.data(), data.size()) == 1;
}

std::array<u8, 20> Sha1::finish() {
  std::array<u8, 20> out{};
  unsigned len = 0;
  if (impl_->ok) EVP_DigestFinal_ex(impl_->ctx, out.data(), &len);
  // The context is finished, so later updates are ignored and a second finish returns twenty zero
  // bytes.
  impl_->ok = false;
  return out;
}

namespace {
// N must equal the digest size of md, as OpenSSL writes that many bytes into out.
template <size_t N>
std::array<u8, N> digest(const EVP_MD* md, std::span<const u8> data) {
  std::array<u8, N> out{};
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
  return out;
}
}  // namespace

std::array<u8, 20> sha1(std::span<const u8> data) { return digest<20>(EVP_sha1(), data); }
std::array<u8, 32> sha256(std::span<const u8> data) { return digest<32>(EVP_sha256(), data); }
}  // namespace ks::platform
