#pragma once
// A certificate authority made at run time for the TLS fakes of the tests
// (SMTP, HTTPS): its certificate goes into a CA file that the program is
// told to trust through "HttpsCaFile", and it signs server certificates for
// the names a test asks for. Keys are EC P-256; certificates are valid from
// a day ago for thirty days.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A certificate and its private key, both PEM.
struct TPemCertificate {
  std::string CertPem;
  std::string KeyPem;
};

class TTestCertificateAuthority {
 public:
  // A new CA key and self-signed CA certificate ("CN=Vornak Test CA").
  TTestCertificateAuthority();
  ~TTestCertificateAuthority();
  TTestCertificateAuthority(const TTestCertificateAuthority&) = delete;
  TTestCertificateAuthority& operator=(const TTestCertificateAuthority&) = delete;

  const std::string& CaPem() const { return FCaPem; }
  // Writes the CA certificate as a PEM file.
  void WriteCaFile(const std::filesystem::path& AFile) const;

  // A server certificate signed by this CA whose subject alternative names
  // are ANames: an IPv4 or IPv6 literal becomes an IP entry, anything else
  // a DNS entry. The first name is also the common name.
  TPemCertificate IssueServerCertificate(const std::vector<std::string>& ANames) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::string FCaPem;
};

}  // namespace testsupport
