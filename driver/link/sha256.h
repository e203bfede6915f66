#pragma once
// SHA-256 (FIPS 180-4) over libcrypto's EVP interface: feed the bytes, then
// finalise once. The class lives in its own namespace: libcrypto exports a
// function named SHA256.
#include <array>
#include <cstddef>
#include <cstdint>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace celdra {

class SHA256 {
 public:
  static constexpr std::size_t kDigestSize = 32;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  // Throws std::runtime_error when libcrypto cannot start a digest.
  SHA256();
  ~SHA256();
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;

  void update(const std::uint8_t* data, std::size_t count);
  // The digest of everything fed so far; the object is spent afterwards.
  Digest finalize();

  // The digest of one buffer.
  static Digest of(const std::uint8_t* data, std::size_t count);

 private:
  EVP_MD_CTX* m_ctx;
};

}  // namespace celdra
