#pragma once
// A Verifone terminal speaking the Printec protocol, on a pseudo-terminal,
// for the card-terminal tests. It plays a script built from the terminal's
// side of the exchange:
//
//   Enquiry(ACK)     the program's ENQ, answered ACK (or NAK, another byte,
//                    or nothing)
//   Command(ACK)     the program's command frame, checked (DLE STX, CLASS,
//                    INSTR, DLNG, data, DLE ETX, LRC) and recorded, answered
//                    ACK (then the program's EOT is expected), NAK, another
//                    byte or nothing
//   Accept()         both of these, acknowledged
//   Play(message)    a message of the terminal's: ENQ, the program's ACK,
//                    the frame, the program's ACK or NAK (recorded), EOT;
//                    the LRC may be spoiled, DLE, ETX or EOT left out or
//                    replaced
//   Serve(...)       commands until a sale: answers logins, refuses sales
//                    with 0x84/0x02 until a login has come when asked to
//                    (RequireLogin), then confirms the sale and plays its
//                    result messages
//
// plus the plain steps of ScriptedPtyTerminal (Expect, Silence, HangUp ...).
// The frames are built here from the protocol's own rules, apart from the
// code under test.
#include "tests/support/scripted_pty_terminal.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class PrintecTerminal {
 public:
  using Bytes = ScriptedPtyTerminal::Bytes;
  using Millis = ScriptedPtyTerminal::Millis;
  using Context = ScriptedPtyTerminal::Context;

  static constexpr std::uint8_t STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06,
                                DLE = 0x10, NAK = 0x15, FS = 0x1C;

  // A command of the program's, as received.
  struct EcrCommand {
    std::uint8_t cls = 0;
    std::uint8_t instr = 0;
    Bytes data;
    bool operator==(const EcrCommand&) const = default;
  };

  // A message of the terminal's, and how to spoil it.
  struct Message {
    Message(std::uint8_t k, std::uint8_t a, Bytes d = {}) : kkrw(k), aprw(a), data(std::move(d)) {}
    std::uint8_t kkrw;
    std::uint8_t aprw;
    Bytes data;
    bool spoilLrc = false;
    bool leaveOutDle = false;  // the DLE before ETX
    bool leaveOutEtx = false;
    // What follows the program's ACK: EOT, another byte, or nothing.
    std::optional<std::uint8_t> eot = EOT;
  };

  // Exclusive OR of the bytes.
  static std::uint8_t Lrc(const Bytes& bytes);
  // DLE STX, class, instruction, DLNG, data, DLE ETX, LRC.
  static Bytes Frame(std::uint8_t cls, std::uint8_t instr, const Bytes& data);
  // A message's frame as the terminal sends it, spoiled as asked.
  static Bytes Build(const Message& message);
  static Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
  static EcrCommand Login() { return {0x06, 0x00, {}}; }
  // The sale of AAmount bani: 12 digits, then nine zeros.
  static EcrCommand Sale(std::int64_t amount);

  PrintecTerminal() = default;
  PrintecTerminal(const PrintecTerminal&) = delete;
  PrintecTerminal& operator=(const PrintecTerminal&) = delete;

  const std::string& slavePath() const { return term_.slavePath(); }
  ScriptedPtyTerminal& script() { return term_; }

  // --- the script ---
  PrintecTerminal& Enquiry(std::optional<std::uint8_t> reply);
  PrintecTerminal& Command(std::optional<std::uint8_t> reply);
  PrintecTerminal& Accept() { return Enquiry(ACK).Command(ACK); }
  PrintecTerminal& Play(const Message& message);
  // Sales are refused with 0x84/0x02 until a login has come.
  PrintecTerminal& RequireLogin();
  // Commands until a sale is taken: each login is answered with
  // loginAnswer; then the sale's confirmation and results are played.
  PrintecTerminal& Serve(const Message& confirmation, const std::vector<Message>& results,
                         const Message& loginAnswer = Message(0x84, 0x00));
  PrintecTerminal& Expect(const Bytes& bytes, int times = 1);
  PrintecTerminal& Send(const Bytes& bytes);
  PrintecTerminal& Silence(Millis duration);
  PrintecTerminal& HangUp();

  // --- running ---
  void Start() { term_.Start(); }
  bool WaitDone(Millis timeout = ScriptedPtyTerminal::kExpectGuard) {
    return term_.WaitDone(timeout);
  }
  std::string Error() const { return term_.Error(); }
  Bytes Received() const { return term_.Received(); }
  // Waits until at least count bytes have been received.
  bool WaitReceived(std::size_t count, Millis timeout = ScriptedPtyTerminal::kExpectGuard) {
    return term_.WaitReceived(count, timeout);
  }
  // The program's commands, in order, and each one's whole frame.
  std::vector<EcrCommand> Commands() const;
  std::vector<Bytes> CommandFrames() const;
  // What the program answered to each message frame played (ACK or NAK).
  Bytes Replies() const;

 private:
  bool DoEnquiry(Context& c, std::optional<std::uint8_t> reply);
  bool DoCommand(Context& c, std::optional<std::uint8_t> reply, EcrCommand* received);
  bool DoPlay(Context& c, const Message& message);

  ScriptedPtyTerminal term_;
  mutable std::mutex mutex_;
  bool requireLogin_ = false;
  std::vector<EcrCommand> commands_;
  std::vector<Bytes> commandFrames_;
  Bytes replies_;
};

}  // namespace testsupport
