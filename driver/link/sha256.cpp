#include "driver/link/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace celdra {

SHA256::SHA256() : m_ctx(EVP_MD_CTX_new()) {
  if (m_ctx == nullptr || EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(m_ctx);
    throw std::runtime_error("SHA-256 digest could not be started");
  }
}

SHA256::~SHA256() { EVP_MD_CTX_free(m_ctx); }

void SHA256::update(const std::uint8_t* data, std::size_t count) {
  if (count == 0) return;
  if (EVP_DigestUpdate(m_ctx, data, count) != 1) throw std::runtime_error("SHA-256 update failed");
}

SHA256::Digest SHA256::finalize() {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(m_ctx, digest.data(), &length) != 1 || length != kDigestSize)
    throw std::runtime_error("SHA-256 finalisation failed");
  return digest;
}

SHA256::Digest SHA256::of(const std::uint8_t* data, std::size_t count) {
  SHA256 sha;
  sha.update(data, count);
  return sha.finalize();
}

}  // namespace celdra
