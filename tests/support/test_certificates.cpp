#include "tests/support/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace testsupport {

// The authority's own key and certificate (TImpl holds them).
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

void Check(bool AOk, const char* AWhat) {
  if (!AOk) throw std::runtime_error(std::string("test certificate: ") + AWhat);
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EC key generation");
  return key;
}

long NextSerial() {
  static std::atomic<long> serial{1000};
  return ++serial;
}

bool IsIpLiteral(const std::string& AName) {
  unsigned char buf[16];
  return inet_pton(AF_INET, AName.c_str(), buf) == 1 || inet_pton(AF_INET6, AName.c_str(), buf) == 1;
}

void AddExtension(X509* ACert, X509* AIssuer, int ANid, const std::string& AValue) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, AIssuer, ACert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, ANid, AValue.c_str());
  Check(ext != nullptr, "extension");
  const bool added = X509_add_ext(ACert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  Check(added, "adding an extension");
}

// A certificate for AKey named ACommonName, valid from a day ago for thirty
// days, not yet signed or extended.
CertPtr NewCertificate(EVP_PKEY* AKey, const std::string& ACommonName) {
  CertPtr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), NextSerial());
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Vornak tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(ACommonName.c_str()), -1, -1,
                             0);
  Check(X509_set_pubkey(cert.get(), AKey) == 1, "public key");
  return cert;
}

std::string Pem(const CertPtr& ACert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_X509(bio.get(), ACert.get()) == 1, "certificate PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string Pem(const KeyPtr& AKey) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_PrivateKey(bio.get(), AKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

struct TTestCertificateAuthority::TImpl {
  KeyPtr Key;
  CertPtr Cert;
};

TTestCertificateAuthority::TTestCertificateAuthority() : FImpl(std::make_unique<TImpl>()) {
  FImpl->Key = NewKey();
  FImpl->Cert = NewCertificate(FImpl->Key.get(), "Vornak Test CA");
  X509* cert = FImpl->Cert.get();
  Check(X509_set_issuer_name(cert, X509_get_subject_name(cert)) == 1, "issuer");
  AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert, cert, NID_subject_key_identifier, "hash");
  AddExtension(cert, cert, NID_authority_key_identifier, "keyid:always");
  Check(X509_sign(cert, FImpl->Key.get(), EVP_sha256()) > 0, "CA signature");
  FCaPem = Pem(FImpl->Cert);
}

TTestCertificateAuthority::~TTestCertificateAuthority() = default;

void TTestCertificateAuthority::WriteCaFile(const std::filesystem::path& AFile) const {
  std::ofstream out(AFile, std::ios::binary | std::ios::trunc);
  out << FCaPem;
  Check(static_cast<bool>(out.flush()), "writing the CA file");
}

TPemCertificate TTestCertificateAuthority::IssueServerCertificate(
    const std::vector<std::string>& ANames) const {
  Check(!ANames.empty(), "a server certificate needs a name");
  KeyPtr key = NewKey();
  CertPtr cert = NewCertificate(key.get(), ANames.front());
  Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(FImpl->Cert.get())) == 1, "issuer");
  std::string names;
  for (const std::string& name : ANames) {
    if (!names.empty()) names += ",";
    names += (IsIpLiteral(name) ? "IP:" : "DNS:") + name;
  }
  X509* issuer = FImpl->Cert.get();
  AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
  AddExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  AddExtension(cert.get(), issuer, NID_subject_alt_name, names);
  Check(X509_sign(cert.get(), FImpl->Key.get(), EVP_sha256()) > 0, "server signature");
  return {Pem(cert), Pem(key)};
}

}  // namespace testsupport
