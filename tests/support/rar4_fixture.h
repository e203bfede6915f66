#pragma once
// RAR 4 archives for tests, written byte by byte: the marker block, the
// archive header, one file header per entry with its data stored as it is
// (method 0x30, no compression), and the end-of-archive block. Header CRCs
// are the low 16 bits of the CRC-32 of the header after its CRC field; each
// entry also carries the CRC-32 of its data.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TRar4Entry {
  enum class TKind { File, Folder, SymbolicLink };
  std::string Name;  // as stored ("\" or "/" between parts)
  std::string Data;  // a file's bytes, or a link's target
  TKind Kind = TKind::File;
};

// The whole archive.
std::string BuildRar4(const std::vector<TRar4Entry>& AEntries);

// CRC-32 (the ZIP/RAR polynomial 0xEDB88320).
std::uint32_t Crc32(const std::string& ABytes);

}  // namespace testsupport
