#include "tests/support/stx_frame_terminal.h"

#include <cstdio>
#include <optional>

namespace testsupport {

TStxFrameTerminal::TStxFrameTerminal(int AProgramStx) : FProgramStx(AProgramStx) {}

std::uint8_t TStxFrameTerminal::Lrc(const std::string& AText) {
  std::uint8_t lrc = kEtx;
  for (const char c : AText) lrc ^= static_cast<std::uint8_t>(c);
  return lrc;
}

TStxFrameTerminal::Bytes TStxFrameTerminal::Frame(const std::string& AText) {
  Bytes frame;
  frame.reserve(AText.size() + 3);
  frame.push_back(kStx);
  for (const char c : AText) frame.push_back(static_cast<std::uint8_t>(c));
  frame.push_back(kEtx);
  frame.push_back(Lrc(AText));
  return frame;
}

TStxFrameTerminal& TStxFrameTerminal::ExpectFrame(TReply AReply, std::uint8_t AOther,
                                                  const std::string* AExpectedText) {
  std::optional<std::string> expected;
  if (AExpectedText) expected = *AExpectedText;
  FTerminal.Do([this, AReply, AOther, expected](ScriptedPtyTerminal::Context& c) {
    const Millis guard = ScriptedPtyTerminal::kExpectGuard;
    std::uint8_t byte = 0;
    for (int i = 0; i < FProgramStx; ++i) {
      if (!c.ReadByte(byte, guard)) return c.Fail("no frame came");
      if (byte != kStx) return c.Fail("frame begins with " + HexText(byte) + ", not STX");
    }
    std::string text;
    for (;;) {
      if (!c.ReadByte(byte, guard)) return c.Fail("frame without ETX: " + text);
      if (byte == kEtx) break;
      text.push_back(static_cast<char>(byte));
    }
    if (!c.ReadByte(byte, guard)) return c.Fail("frame without LRC: " + text);
    {
      std::lock_guard lock(FMutex);
      FFrames.push_back(text);
    }
    if (byte != Lrc(text)) return c.Fail("wrong LRC " + HexText(byte) + " for " + text);
    if (expected && text != *expected) return c.Fail("frame " + text + ", expected " + *expected);
    switch (AReply) {
      case TReply::Ack:
        c.Send({kAck});
        break;
      case TReply::Nak:
        c.Send({kNak});
        break;
      case TReply::Other:
        c.Send({AOther});
        break;
      case TReply::Silence:
        break;
    }
  });
  return *this;
}

TStxFrameTerminal& TStxFrameTerminal::ExpectFrame(const std::string& AExpectedText, TReply AReply) {
  return ExpectFrame(AReply, 0x41, &AExpectedText);
}

TStxFrameTerminal& TStxFrameTerminal::SendFrame(const std::string& AText, TAwait AAwait, TFault AFault) {
  Bytes frame = Frame(AText);
  if (AFault == TFault::SpoilLrc) frame.back() ^= 0xFF;
  if (AFault == TFault::CutShort) frame.resize(frame.size() - 2);
  FTerminal.Send(frame);
  if (AAwait == TAwait::Ack) FTerminal.Expect({kAck});
  if (AAwait == TAwait::Nak) FTerminal.Expect({kNak});
  return *this;
}

TStxFrameTerminal& TStxFrameTerminal::SendBytes(const Bytes& ABytes) {
  FTerminal.Send(ABytes);
  return *this;
}

TStxFrameTerminal& TStxFrameTerminal::ExpectBytes(const Bytes& ABytes) {
  FTerminal.Expect(ABytes);
  return *this;
}

TStxFrameTerminal& TStxFrameTerminal::Silence(Millis ADuration) {
  FTerminal.Silence(ADuration);
  return *this;
}

TStxFrameTerminal& TStxFrameTerminal::Wait(Millis ADuration) {
  FTerminal.Wait(ADuration);
  return *this;
}

TStxFrameTerminal& TStxFrameTerminal::HangUp() {
  FTerminal.HangUp();
  return *this;
}

std::vector<std::string> TStxFrameTerminal::Frames() const {
  std::lock_guard lock(FMutex);
  return FFrames;
}

}  // namespace testsupport
