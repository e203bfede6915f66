#pragma once
// An Ingenico terminal speaking SmartPay, on a pseudo-terminal, for the
// card-terminal tests. It plays a script built from the terminal's side of
// the exchange:
//
//   Enquiry(ACK)        the program's ENQ, answered ACK (or NAK, another
//                       byte, or nothing)
//   Request(ACK)        the program's request frame, checked (length, ETX,
//                       CRC sent high byte first) and recorded, then
//                       acknowledged with ACK, NAK, another byte or nothing
//   Answer(frame)       an answer frame of chosen items, its CRC in either
//                       byte order or spoiled, its ETX wrong, or cut short
//   Reply()             the program's ACK, NAK or EOT, recorded
//
// plus the plain steps of ScriptedPtyTerminal (Expect, Silence, HangUp ...).
// The frame bytes are built here from the protocol's own rules, apart from
// the code under test.
#include "tests/support/scripted_pty_terminal.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class SmartPayTerminal {
 public:
  using Bytes = ScriptedPtyTerminal::Bytes;
  using Millis = ScriptedPtyTerminal::Millis;

  static constexpr std::uint8_t STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06,
                                NAK = 0x15;

  struct Item {
    std::uint16_t tag = 0;
    Bytes data;
    bool operator==(const Item&) const = default;
  };
  using Items = std::vector<Item>;

  enum class CrcOrder { LowFirst, HighFirst, Spoiled };

  struct Frame {
    Frame(Items i = {}, CrcOrder c = CrcOrder::LowFirst, std::uint8_t e = ETX)
        : items(std::move(i)), crc(c), etx(e) {}
    Items items;
    CrcOrder crc = CrcOrder::LowFirst;
    std::uint8_t etx = ETX;
    // Only this many bytes of the frame go out (a frame cut short).
    std::optional<std::size_t> cutAfter;
    // An item's length byte as sent, in place of its true length: index of
    // the item and the length to claim.
    std::optional<std::pair<std::size_t, std::uint8_t>> claimedLength;
  };

  // CRC-16, polynomial 0x8005, initial 0, no reflection, no final XOR.
  static std::uint16_t Crc(const Bytes& data);
  // The items one after another: tag high byte first, length, data.
  static Bytes Area(const Items& items,
                    std::optional<std::pair<std::size_t, std::uint8_t>> claimed = {});
  // The whole frame as the terminal sends it.
  static Bytes Build(const Frame& frame);
  // ASCII text as bytes.
  static Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
  static Item Ascii(std::uint16_t tag, const std::string& text) { return {tag, Text(text)}; }

  SmartPayTerminal() = default;
  SmartPayTerminal(const SmartPayTerminal&) = delete;
  SmartPayTerminal& operator=(const SmartPayTerminal&) = delete;

  const std::string& slavePath() const { return term_.slavePath(); }
  ScriptedPtyTerminal& script() { return term_; }

  // --- the script ---
  // The program's ENQ; reply is sent back when given.
  SmartPayTerminal& Enquiry(std::optional<std::uint8_t> reply);
  // The program's request frame, checked and recorded; reply is sent back
  // when given.
  SmartPayTerminal& Request(std::optional<std::uint8_t> reply);
  SmartPayTerminal& Answer(const Frame& frame);
  // One byte from the program (its ACK, NAK or EOT), recorded.
  SmartPayTerminal& Reply();
  SmartPayTerminal& Expect(const Bytes& bytes, int times = 1);
  SmartPayTerminal& Send(const Bytes& bytes);
  SmartPayTerminal& Silence(Millis duration);
  SmartPayTerminal& HangUp();

  // --- running ---
  void Start() { term_.Start(); }
  bool WaitDone(Millis timeout = ScriptedPtyTerminal::kExpectGuard) {
    return term_.WaitDone(timeout);
  }
  std::string Error() const { return term_.Error(); }
  Bytes Received() const { return term_.Received(); }
  // The request frames received, as items, and each one's whole bytes.
  std::vector<Items> Requests() const;
  std::vector<Bytes> RequestFrames() const;
  // The bytes Reply steps took, in order.
  Bytes Replies() const;

 private:
  ScriptedPtyTerminal term_;
  mutable std::mutex mutex_;
  std::vector<Items> requests_;
  std::vector<Bytes> requestFrames_;
  Bytes replies_;
};

}  // namespace testsupport
