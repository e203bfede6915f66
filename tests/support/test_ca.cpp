#include "tests/support/test_ca.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

namespace {

void Require(bool AOk, const char* AWhat) {
  if (!AOk) throw std::runtime_error(std::string("test CA: ") + AWhat);
}

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Require(key != nullptr, "key generation");
  return key;
}

void AddExtension(X509* ACert, X509* AIssuer, int ANid, const char* AValue) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, AIssuer, ACert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, ANid, AValue);
  Require(ext != nullptr, "extension");
  Require(X509_add_ext(ACert, ext, -1) == 1, "add extension");
  X509_EXTENSION_free(ext);
}

X509* NewCertificate(EVP_PKEY* AKey, const char* ACommonName, long ASerial) {
  X509* cert = X509_new();
  Require(cert != nullptr, "certificate");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), ASerial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, AKey);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(ACommonName), -1, -1, 0);
  return cert;
}

}  // namespace

TIssuedCertificate::~TIssuedCertificate() {
  if (cert_) X509_free(cert_);
  if (key_) EVP_PKEY_free(key_);
}

TIssuedCertificate::TIssuedCertificate(TIssuedCertificate&& AOther) noexcept
    : cert_(AOther.cert_), key_(AOther.key_) {
  AOther.cert_ = nullptr;
  AOther.key_ = nullptr;
}

TLoopbackCertificateAuthority::TLoopbackCertificateAuthority()
    : ca_([] {
        EVP_PKEY* key = NewKey();
        X509* cert = NewCertificate(key, "Vornak Test CA", 1);
        X509_set_issuer_name(cert, X509_get_subject_name(cert));
        AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(cert, cert, NID_subject_key_identifier, "hash");
        Require(X509_sign(cert, key, EVP_sha256()) > 0, "CA signature");
        return TIssuedCertificate(cert, key);
      }()) {}

TIssuedCertificate TLoopbackCertificateAuthority::Issue(const std::string& ASubjectAltNames) const {
  static std::atomic<long> serial{100};
  EVP_PKEY* key = NewKey();
  X509* cert = NewCertificate(key, "Vornak Test Server", ++serial);
  X509_set_issuer_name(cert, X509_get_subject_name(ca_.cert()));
  AddExtension(cert, ca_.cert(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert, ca_.cert(), NID_key_usage, "critical,digitalSignature");
  AddExtension(cert, ca_.cert(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert, ca_.cert(), NID_authority_key_identifier, "keyid");
  AddExtension(cert, ca_.cert(), NID_subject_alt_name, ASubjectAltNames.c_str());
  Require(X509_sign(cert, ca_.key(), EVP_sha256()) > 0, "server signature");
  return TIssuedCertificate(cert, key);
}

void TLoopbackCertificateAuthority::WriteCertificatePem(const std::filesystem::path& AFile) const {
  FILE* f = std::fopen(AFile.c_str(), "wb");
  Require(f != nullptr, "open PEM file");
  const bool ok = PEM_write_X509(f, ca_.cert()) == 1;
  std::fclose(f);
  Require(ok, "write PEM file");
}

}  // namespace testsupport
