#include "tests/support/celdra_journal.h"

#include "tests/support/celdra_receipt_journal.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

namespace testsupport {

namespace {

Reply JournalSyntaxError() { return Reply::Ack('0', '4'); }
Reply NoSuchRecord() { return Reply::Ack('?', '0'); }


// A whole decimal number, nothing else.
bool ParseInt(std::string_view text, int& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> SplitViews(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semicolon = text.find(';', start);
    if (semicolon == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, semicolon - start));
    start = semicolon + 1;
  }
}

std::string ZLine(int z) {
  char text[32];
  std::snprintf(text, sizeof text, "Z %04d", z);
  return text;
}

Reply FiscalMemoryRead(const CeldraDeviceState& state) {
  std::vector<std::string> lines;
  for (const auto& [z, content] : state.signedFiles) lines.push_back(ZLine(z));
  return Reply::MultiPart(lines);
}

Reply JournalDailyReport(const std::string& data, CeldraDeviceState& state) {
  if (data == "Z;") {
    ++state.lastZNumber;
    state.signedFiles[state.lastZNumber] = SignedFileContent(state.lastZNumber);
    state.journal.push_back("RAPORT Z " + std::to_string(state.lastZNumber));
  } else {
    state.journal.push_back("RAPORT X");
  }
  return Reply::Ack();
}

Reply SignedFile(const std::vector<std::string_view>& f, const CeldraDeviceState& state) {
  int z = 0;
  if (f.size() != 3 || f[1] != "Z" || !ParseInt(f[2], z)) return JournalSyntaxError();
  const auto it = state.signedFiles.find(z);
  if (it == state.signedFiles.end()) return NoSuchRecord();
  return Reply::Binary(it->second);
}

Reply SummaryFile(const std::vector<std::string_view>& f, const CeldraDeviceState& state) {
  int first = 0;
  int last = 0;
  if (f.size() != 4 || f[1] != "Z" || !ParseInt(f[2], first) || !ParseInt(f[3], last)) return JournalSyntaxError();
  celdra::Bytes content;
  for (auto it = state.signedFiles.lower_bound(first); it != state.signedFiles.end() && it->first <= last; ++it)
    content.insert(content.end(), it->second.begin(), it->second.end());
  if (content.empty()) return NoSuchRecord();
  return Reply::Binary(content);
}

Reply Pipe(const CeldraFrame& frame, CeldraDeviceState& state) {
  const std::string& data = frame.data;
  if (data.empty() || data == "X;" || data == "Z;") return JournalDailyReport(data, state);
  const std::vector<std::string_view> f = SplitViews(data);
  if (f[0] == "JY") return SignedFile(f, state);
  if (f[0] == "Jy") return SummaryFile(f, state);
  if (f[0] == "J0") return Reply::MultiPart(state.journal);
  if (f.size() >= 2 && f[1] == "X") {
    if (f[0] != "j0") return Reply::Ack();  // printed
    // A device that does not serve the selection as lines.
    if (state.journalCopies == CeldraDeviceState::JournalCopies::BareAck) return Reply::Ack();
    if (state.journalCopies == CeldraDeviceState::JournalCopies::Empty) return Reply::MultiPart({}, true);
    int first = 0;
    int last = 0;
    // By document numbers, from the documents the device issued; a range
    // that holds none is refused as the device refuses an illegal command.
    if (!state.documents.empty() && f.size() == 7 && f[4] == "N" && ParseInt(f[5], first) &&
        ParseInt(f[6], last)) {
      const std::vector<std::string> lines = JournalSelection(state, first, last);
      return lines.empty() ? Reply::Ack('0', '2') : Reply::MultiPart(lines);
    }
    return Reply::MultiPart(state.journal);
  }
  return JournalSyntaxError();
}

Reply FiscalMemoryReport(const CeldraFrame& frame, CeldraDeviceState& state) {
  const std::string& d = frame.data;
  if (d == "8" || (d.size() >= 2 && d.compare(d.size() - 2, 2, ";8") == 0)) return FiscalMemoryRead(state);
  return Reply::Ack();
}

template <typename Device>
void Install(Device& device) {
  device.setHandler('|', Pipe);
  for (std::uint8_t cmd : {'x', 'y', 'z', '{'}) device.setHandler(cmd, FiscalMemoryReport);
  device.setHandler('u', [](const CeldraFrame&, CeldraDeviceState& state) { return FiscalMemoryRead(state); });
  for (std::uint8_t cmd : {'w', '"', 'v', '\x7F'})
    device.setHandler(cmd, [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Ack(); });
}

}  // namespace

celdra::Bytes SignedFileContent(int z) {
  const std::string text = "semnat:" + ZLine(z);
  return celdra::Bytes(text.begin(), text.end());
}

std::string SignedFileAsSaved(const celdra::Bytes& content) {
  std::string out = {'\x30', '\x82', static_cast<char>(content.size() >> 8),
                     static_cast<char>(content.size() & 0xFF)};
  out.append(content.begin(), content.end());
  return out;
}

void InstallJournalHandlers(CeldraDevice& device) { Install(device); }
void InstallJournalHandlers(CeldraEmulator& emulator) { Install(emulator); }
void InstallJournalHandlers(CeldraTcpEmulator& emulator) {
  emulator.withDevice([](CeldraDevice& device) { Install(device); });
}

}  // namespace testsupport
