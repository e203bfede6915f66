#pragma once
// A certificate authority for loopback TLS tests, made in memory at run
// time: an EC P-256 CA and server certificates it issues for the names the
// test asks for. Nothing is trusted outside the test that writes the CA's
// certificate to a file and points a client at it.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>

namespace testsupport {

// A certificate and its private key; frees both.
class TIssuedCertificate {
 public:
  TIssuedCertificate(X509* ACert, EVP_PKEY* AKey) : cert_(ACert), key_(AKey) {}
  ~TIssuedCertificate();
  TIssuedCertificate(TIssuedCertificate&& AOther) noexcept;
  TIssuedCertificate(const TIssuedCertificate&) = delete;
  TIssuedCertificate& operator=(const TIssuedCertificate&) = delete;
  TIssuedCertificate& operator=(TIssuedCertificate&&) = delete;

  X509* cert() const { return cert_; }
  EVP_PKEY* key() const { return key_; }

 private:
  X509* cert_ = nullptr;
  EVP_PKEY* key_ = nullptr;
};

class TLoopbackCertificateAuthority {
 public:
  TLoopbackCertificateAuthority();
  ~TLoopbackCertificateAuthority() = default;

  // A server certificate for the subject alternative names given in
  // OpenSSL's form ("IP:127.0.0.1,DNS:localhost"), valid from a day ago for
  // a day more.
  TIssuedCertificate Issue(const std::string& ASubjectAltNames) const;
  // Writes the CA's certificate as PEM.
  void WriteCertificatePem(const std::filesystem::path& AFile) const;

 private:
  TIssuedCertificate ca_;
};

}  // namespace testsupport
