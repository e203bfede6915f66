#pragma once
// Program files for the self-update tests: bytes that look like a Linux
// program of a given version, and their SHA-256 as the update server
// announces it.
#include <QByteArray>
#include <QCryptographicHash>

#include <string>

namespace updatetest {

// ASize bytes beginning with the ELF magic (or "MZ" when AElf is false),
// with "VORNAK_FILE_VERSION=" + AVersion + NUL at AMarkerAt when AVersion is
// not empty.
inline std::string FakeProgram(const std::string& AVersion, size_t ASize = 1100000, bool AElf = true,
                               size_t AMarkerAt = 4096) {
  std::string bytes(ASize, '\x01');
  for (size_t i = 0; i < ASize; ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
  if (AElf)
    bytes.replace(0, 4, "\x7F" "ELF", 4);
  else
    bytes.replace(0, 2, "MZ", 2);
  if (!AVersion.empty()) {
    std::string marker = "VORNAK_FILE_VERSION=" + AVersion;
    marker.push_back('\0');
    bytes.replace(AMarkerAt, marker.size(), marker);
  }
  return bytes;
}

inline std::string Sha256Hex(const std::string& ABytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(ABytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The version answer of the update server.
inline std::string VersionAnswer(const std::string& AShort, const std::string& AProgram) {
  return AShort + "\r\nsha256=" + Sha256Hex(AProgram) + "\r\n";
}

}  // namespace updatetest
