#include "tests/support/rar4_fixture.h"

namespace testsupport {

namespace {

void Put16(std::string& AOut, std::uint32_t AValue) {
  AOut.push_back(static_cast<char>(AValue & 0xFF));
  AOut.push_back(static_cast<char>((AValue >> 8) & 0xFF));
}
void Put32(std::string& AOut, std::uint32_t AValue) {
  Put16(AOut, AValue & 0xFFFF);
  Put16(AOut, AValue >> 16);
}

// A block: its CRC, then ABody (type, flags, size and the rest).
std::string Block(const std::string& ABody) {
  std::string out;
  Put16(out, Crc32(ABody) & 0xFFFF);
  return out + ABody;
}

constexpr std::uint8_t kHostWin32 = 2;
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint32_t kLongBlock = 0x8000;
constexpr std::uint32_t kFolderFlags = 0x00E0;  // "dictionary size" bits all set
// 2024-03-01 12:00:00 as a DOS date and time.
constexpr std::uint32_t kDosTime = ((2024 - 1980) << 25) | (3 << 21) | (1 << 16) | (12 << 11);

std::string FileBlock(const TRar4Entry& AEntry) {
  std::uint32_t flags = kLongBlock;
  std::uint8_t host = kHostWin32;
  std::uint32_t attributes = 0x20;  // FILE_ATTRIBUTE_ARCHIVE
  switch (AEntry.Kind) {
    case TRar4Entry::TKind::File:
      break;
    case TRar4Entry::TKind::Folder:
      flags |= kFolderFlags;
      attributes = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
      break;
    case TRar4Entry::TKind::SymbolicLink:
      host = kHostUnix;
      attributes = 0120777;  // S_IFLNK | rwxrwxrwx
      break;
  }
  const std::string& data = AEntry.Kind == TRar4Entry::TKind::Folder ? std::string() : AEntry.Data;
  std::string body;
  body.push_back('\x74');
  Put16(body, flags);
  Put16(body, static_cast<std::uint32_t>(32 + AEntry.Name.size()));  // HEAD_SIZE
  Put32(body, static_cast<std::uint32_t>(data.size()));              // PACK_SIZE
  Put32(body, static_cast<std::uint32_t>(data.size()));              // UNP_SIZE
  body.push_back(static_cast<char>(host));
  Put32(body, Crc32(data));                                          // FILE_CRC
  Put32(body, kDosTime);                                             // FTIME
  body.push_back(29);                                                // UNP_VER
  body.push_back('\x30');                                            // METHOD: stored
  Put16(body, static_cast<std::uint32_t>(AEntry.Name.size()));       // NAME_SIZE
  Put32(body, attributes);                                           // ATTR
  body += AEntry.Name;
  return Block(body) + data;
}

}  // namespace

std::uint32_t Crc32(const std::string& ABytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : ABytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string BuildRar4(const std::vector<TRar4Entry>& AEntries) {
  std::string out("Rar!\x1A\x07\x00", 7);  // the marker block
  std::string main;
  main.push_back('\x73');
  Put16(main, 0);       // flags
  Put16(main, 13);      // HEAD_SIZE
  Put16(main, 0);       // reserved
  Put32(main, 0);       // reserved
  out += Block(main);
  for (const TRar4Entry& entry : AEntries) out += FileBlock(entry);
  std::string end;
  end.push_back('\x7B');
  Put16(end, 0x4000);
  Put16(end, 7);
  return out + Block(end);
}

}  // namespace testsupport
