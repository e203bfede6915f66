#include "tests/support/smartpay_terminal.h"

namespace testsupport {

std::uint16_t SmartPayTerminal::Crc(const Bytes& data) {
  std::uint16_t crc = 0;
  for (const std::uint8_t byte : data) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

SmartPayTerminal::Bytes SmartPayTerminal::Area(
    const Items& items, std::optional<std::pair<std::size_t, std::uint8_t>> claimed) {
  Bytes area;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    area.push_back(static_cast<std::uint8_t>(item.tag >> 8));
    area.push_back(static_cast<std::uint8_t>(item.tag & 0xFF));
    area.push_back(claimed && claimed->first == i ? claimed->second
                                                  : static_cast<std::uint8_t>(item.data.size()));
    area.insert(area.end(), item.data.begin(), item.data.end());
  }
  return area;
}

SmartPayTerminal::Bytes SmartPayTerminal::Build(const Frame& frame) {
  const Bytes area = Area(frame.items, frame.claimedLength);
  std::uint16_t crc = Crc(area);
  if (frame.crc == CrcOrder::Spoiled) crc = static_cast<std::uint16_t>(crc ^ 0x5A5A);
  Bytes bytes{STX, static_cast<std::uint8_t>(area.size() >> 8),
              static_cast<std::uint8_t>(area.size() & 0xFF)};
  bytes.insert(bytes.end(), area.begin(), area.end());
  bytes.push_back(frame.etx);
  const std::uint8_t high = static_cast<std::uint8_t>(crc >> 8);
  const std::uint8_t low = static_cast<std::uint8_t>(crc & 0xFF);
  if (frame.crc == CrcOrder::HighFirst) {
    bytes.push_back(high);
    bytes.push_back(low);
  } else {
    bytes.push_back(low);
    bytes.push_back(high);
  }
  if (frame.cutAfter && *frame.cutAfter < bytes.size()) bytes.resize(*frame.cutAfter);
  return bytes;
}

SmartPayTerminal& SmartPayTerminal::Enquiry(std::optional<std::uint8_t> reply) {
  term_.Expect({ENQ});
  if (reply) term_.Send({*reply});
  return *this;
}

SmartPayTerminal& SmartPayTerminal::Request(std::optional<std::uint8_t> reply) {
  term_.Do([this](ScriptedPtyTerminal::Context& c) {
    const Millis guard = ScriptedPtyTerminal::kExpectGuard;
    Bytes head;
    if (!c.Read(3, head, guard)) return c.Fail("request: no frame start");
    if (head[0] != STX) return c.Fail("request: " + HexText(head[0]) + " in place of STX");
    const std::size_t length = static_cast<std::size_t>(head[1] << 8 | head[2]);
    Bytes area, tail;
    if (!c.Read(length, area, guard)) return c.Fail("request: item area cut short");
    if (!c.Read(3, tail, guard)) return c.Fail("request: ETX or CRC missing");
    if (tail[0] != ETX) return c.Fail("request: " + HexText(tail[0]) + " in place of ETX");
    const unsigned crc = static_cast<unsigned>(tail[1] << 8 | tail[2]);
    if (crc != Crc(area))
      return c.Fail("request: CRC " + HexText(crc, 4) + ", computed " + HexText(Crc(area), 4));
    Items items;
    for (std::size_t at = 0; at < area.size();) {
      if (area.size() - at < 3) return c.Fail("request: bytes left after the last item");
      Item item{static_cast<std::uint16_t>(area[at] << 8 | area[at + 1]), {}};
      const std::size_t n = area[at + 2];
      at += 3;
      if (area.size() - at < n) return c.Fail("request: item " + HexText(item.tag, 4) + " too long");
      item.data.assign(area.begin() + static_cast<std::ptrdiff_t>(at),
                       area.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
      items.push_back(std::move(item));
    }
    Bytes frame = head;
    frame.insert(frame.end(), area.begin(), area.end());
    frame.insert(frame.end(), tail.begin(), tail.end());
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(items));
    requestFrames_.push_back(std::move(frame));
  });
  if (reply) term_.Send({*reply});
  return *this;
}

SmartPayTerminal& SmartPayTerminal::Answer(const Frame& frame) {
  term_.Send(Build(frame));
  return *this;
}

SmartPayTerminal& SmartPayTerminal::Reply() {
  term_.Do([this](ScriptedPtyTerminal::Context& c) {
    std::uint8_t byte = 0;
    if (!c.ReadByte(byte, ScriptedPtyTerminal::kExpectGuard))
      return c.Fail("reply: the program sent nothing");
    std::lock_guard lock(mutex_);
    replies_.push_back(byte);
  });
  return *this;
}

SmartPayTerminal& SmartPayTerminal::Expect(const Bytes& bytes, int times) {
  term_.Expect(bytes, times);
  return *this;
}

SmartPayTerminal& SmartPayTerminal::Send(const Bytes& bytes) {
  term_.Send(bytes);
  return *this;
}

SmartPayTerminal& SmartPayTerminal::Silence(Millis duration) {
  term_.Silence(duration);
  return *this;
}

SmartPayTerminal& SmartPayTerminal::HangUp() {
  term_.HangUp();
  return *this;
}

std::vector<SmartPayTerminal::Items> SmartPayTerminal::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<SmartPayTerminal::Bytes> SmartPayTerminal::RequestFrames() const {
  std::lock_guard lock(mutex_);
  return requestFrames_;
}

SmartPayTerminal::Bytes SmartPayTerminal::Replies() const {
  std::lock_guard lock(mutex_);
  return replies_;
}

}  // namespace testsupport
