#include "tests/support/printec_terminal.h"

namespace testsupport {

namespace {

constexpr ScriptedPtyTerminal::Millis kGuard = ScriptedPtyTerminal::kExpectGuard;

}  // namespace

std::uint8_t PrintecTerminal::Lrc(const Bytes& bytes) {
  std::uint8_t lrc = 0;
  for (const std::uint8_t byte : bytes) lrc ^= byte;
  return lrc;
}

PrintecTerminal::Bytes PrintecTerminal::Frame(std::uint8_t cls, std::uint8_t instr,
                                              const Bytes& data) {
  Bytes body;
  body.reserve(3 + data.size());
  body.push_back(cls);
  body.push_back(instr);
  body.push_back(static_cast<std::uint8_t>(data.size()));
  for (const std::uint8_t byte : data) body.push_back(byte);
  Bytes frame;
  frame.reserve(body.size() + 5);
  frame.push_back(DLE);
  frame.push_back(STX);
  for (const std::uint8_t byte : body) frame.push_back(byte);
  frame.push_back(DLE);
  frame.push_back(ETX);
  frame.push_back(Lrc(body));
  return frame;
}

PrintecTerminal::Bytes PrintecTerminal::Build(const Message& message) {
  Bytes frame = Frame(message.kkrw, message.aprw, message.data);
  if (message.spoilLrc) frame.back() = static_cast<std::uint8_t>(frame.back() ^ 0x5A);
  // DLE ETX sit just before the LRC.
  const std::size_t dleAt = frame.size() - 3;
  if (message.leaveOutEtx) frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(dleAt + 1));
  if (message.leaveOutDle) frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(dleAt));
  return frame;
}

PrintecTerminal::EcrCommand PrintecTerminal::Sale(std::int64_t amount) {
  std::string digits = std::to_string(amount);
  if (digits.size() < 12) digits.insert(0, 12 - digits.size(), '0');
  return {0x06, 0x01, Text(digits + "000000000")};
}

// ---------------------------------------------------------------------------
// The terminal's side of each exchange
// ---------------------------------------------------------------------------

bool PrintecTerminal::DoEnquiry(Context& c, std::optional<std::uint8_t> reply) {
  std::uint8_t byte = 0;
  if (!c.ReadByte(byte, kGuard)) {
    c.Fail("enquiry: no ENQ came");
    return false;
  }
  if (byte != ENQ) {
    c.Fail("enquiry: " + HexText(byte) + " in place of ENQ");
    return false;
  }
  if (reply) c.Send({*reply});
  return true;
}

bool PrintecTerminal::DoCommand(Context& c, std::optional<std::uint8_t> reply,
                                EcrCommand* received) {
  Bytes head;
  if (!c.Read(5, head, kGuard)) {
    c.Fail("command: frame start cut short");
    return false;
  }
  if (head[0] != DLE || head[1] != STX) {
    c.Fail("command: " + HexText(head[0]) + " " + HexText(head[1]) + " in place of DLE STX");
    return false;
  }
  Bytes data, tail;
  if (!c.Read(head[4], data, kGuard) || !c.Read(3, tail, kGuard)) {
    c.Fail("command: frame cut short");
    return false;
  }
  if (tail[0] != DLE || tail[1] != ETX) {
    c.Fail("command: " + HexText(tail[0]) + " " + HexText(tail[1]) + " in place of DLE ETX");
    return false;
  }
  Bytes body(head.begin() + 2, head.end());
  body.insert(body.end(), data.begin(), data.end());
  if (tail[2] != Lrc(body)) {
    c.Fail("command: LRC " + HexText(tail[2]) + ", computed " + HexText(Lrc(body)));
    return false;
  }
  EcrCommand command{head[2], head[3], data};
  Bytes frame = head;
  frame.insert(frame.end(), data.begin(), data.end());
  frame.insert(frame.end(), tail.begin(), tail.end());
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(command);
    commandFrames_.push_back(frame);
  }
  if (received) *received = command;
  if (!reply) return true;
  c.Send({*reply});
  if (*reply != ACK) return true;
  std::uint8_t byte = 0;
  if (!c.ReadByte(byte, kGuard) || byte != EOT) {
    c.Fail("command: no EOT after the ACK");
    return false;
  }
  return true;
}

bool PrintecTerminal::DoPlay(Context& c, const Message& message) {
  c.Send({ENQ});
  std::uint8_t byte = 0;
  if (!c.ReadByte(byte, kGuard) || byte != ACK) {
    c.Fail("message: the program did not acknowledge the ENQ");
    return false;
  }
  c.Send(Build(message));
  // A frame without its DLE or ETX ends the program's read: no answer.
  if (message.leaveOutDle || message.leaveOutEtx) return true;
  if (!c.ReadByte(byte, kGuard)) {
    c.Fail("message: no ACK or NAK for the frame");
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    replies_.push_back(byte);
  }
  if (byte == ACK && message.eot) c.Send({*message.eot});
  return true;
}

// ---------------------------------------------------------------------------
// The script
// ---------------------------------------------------------------------------

PrintecTerminal& PrintecTerminal::Enquiry(std::optional<std::uint8_t> reply) {
  term_.Do([this, reply](Context& c) { DoEnquiry(c, reply); });
  return *this;
}

PrintecTerminal& PrintecTerminal::Command(std::optional<std::uint8_t> reply) {
  term_.Do([this, reply](Context& c) { DoCommand(c, reply, nullptr); });
  return *this;
}

PrintecTerminal& PrintecTerminal::Play(const Message& message) {
  term_.Do([this, message](Context& c) { DoPlay(c, message); });
  return *this;
}

PrintecTerminal& PrintecTerminal::RequireLogin() {
  requireLogin_ = true;
  return *this;
}

PrintecTerminal& PrintecTerminal::Serve(const Message& confirmation,
                                        const std::vector<Message>& results,
                                        const Message& loginAnswer) {
  term_.Do([this, confirmation, results, loginAnswer](Context& c) {
    bool loggedIn = false;
    for (;;) {
      EcrCommand command;
      if (!DoEnquiry(c, ACK) || !DoCommand(c, ACK, &command)) return;
      if (command == Login()) {
        if (!DoPlay(c, loginAnswer)) return;
        loggedIn = true;
        continue;
      }
      if (command.cls != 0x06 || command.instr != 0x01) return c.Fail("serve: unknown command");
      if (requireLogin_ && !loggedIn) {
        if (!DoPlay(c, Message(0x84, 0x02))) return;
        continue;
      }
      if (!DoPlay(c, confirmation)) return;
      for (const Message& result : results)
        if (!DoPlay(c, result)) return;
      return;
    }
  });
  return *this;
}

PrintecTerminal& PrintecTerminal::Expect(const Bytes& bytes, int times) {
  term_.Expect(bytes, times);
  return *this;
}

PrintecTerminal& PrintecTerminal::Send(const Bytes& bytes) {
  term_.Send(bytes);
  return *this;
}

PrintecTerminal& PrintecTerminal::Silence(Millis duration) {
  term_.Silence(duration);
  return *this;
}

PrintecTerminal& PrintecTerminal::HangUp() {
  term_.HangUp();
  return *this;
}

std::vector<PrintecTerminal::EcrCommand> PrintecTerminal::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<PrintecTerminal::Bytes> PrintecTerminal::CommandFrames() const {
  std::lock_guard lock(mutex_);
  return commandFrames_;
}

PrintecTerminal::Bytes PrintecTerminal::Replies() const {
  std::lock_guard lock(mutex_);
  return replies_;
}

}  // namespace testsupport
