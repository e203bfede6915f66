#pragma once
// A card terminal on a pseudo-terminal for the protocols whose frames are
// STX, an ASCII text, ETX and an LRC (the exclusive OR of the text and the
// ETX): the Asseco and MOL emulators build on it. It plays a script on
// ScriptedPtyTerminal: it checks and records the program's frames and
// answers them with ACK, NAK, silence or another byte; it sends frames
// (whole, with a spoiled LRC, or cut short) and waits for the program's ACK
// or NAK; it sends stray bytes and hangs up.
//
//   TAssecoTerminalEmulator pos;
//   pos.ExpectFrame().SendFrame("10" + data);
//   pos.Start();
//   ... run the sale on pos.slavePath() ...
//   EXPECT_TRUE(pos.WaitDone());
//   EXPECT_EQ(pos.Error(), "");
#include "tests/support/scripted_pty_terminal.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class TStxFrameTerminal {
 public:
  using Bytes = ScriptedPtyTerminal::Bytes;
  using Millis = ScriptedPtyTerminal::Millis;

  static constexpr std::uint8_t kStx = 0x02;
  static constexpr std::uint8_t kEtx = 0x03;
  static constexpr std::uint8_t kAck = 0x06;
  static constexpr std::uint8_t kNak = 0x15;

  // How the emulator answers a frame of the program.
  enum class TReply { Ack, Nak, Silence, Other };
  // What goes wrong with a frame the emulator sends.
  enum class TFault { None, SpoilLrc, CutShort };
  // What the emulator waits for after sending a frame.
  enum class TAwait { Ack, Nak, Nothing };

  // AProgramStx: the number of STX bytes that begin the program's frames.
  explicit TStxFrameTerminal(int AProgramStx);
  virtual ~TStxFrameTerminal() = default;
  TStxFrameTerminal(const TStxFrameTerminal&) = delete;
  TStxFrameTerminal& operator=(const TStxFrameTerminal&) = delete;

  // STX, the text, ETX and its LRC.
  static Bytes Frame(const std::string& AText);
  // The LRC of the text and the ETX.
  static std::uint8_t Lrc(const std::string& AText);

  // --- the script (before Start) ---
  // One frame of the program: its STX bytes, a text, ETX and a right LRC
  // (else the script fails); the text is recorded and, when AExpectedText
  // is given, must equal it. Then the answer: ACK, NAK, nothing, or AOther.
  TStxFrameTerminal& ExpectFrame(TReply AReply = TReply::Ack, std::uint8_t AOther = 0x41,
                                 const std::string* AExpectedText = nullptr);
  TStxFrameTerminal& ExpectFrame(const std::string& AExpectedText, TReply AReply = TReply::Ack);
  // Sends the text as a frame, then waits for the program's ACK or NAK.
  TStxFrameTerminal& SendFrame(const std::string& AText, TAwait AAwait = TAwait::Ack,
                               TFault AFault = TFault::None);
  // Raw bytes (a stray byte, a frame in pieces).
  TStxFrameTerminal& SendBytes(const Bytes& ABytes);
  // These exact bytes from the program next.
  TStxFrameTerminal& ExpectBytes(const Bytes& ABytes);
  // Records what comes for this long, answering nothing.
  TStxFrameTerminal& Silence(Millis ADuration);
  // Reads nothing and sends nothing for this long.
  TStxFrameTerminal& Wait(Millis ADuration);
  TStxFrameTerminal& HangUp();

  // --- running ---
  void Start() { FTerminal.Start(); }
  bool WaitDone(Millis ATimeout = ScriptedPtyTerminal::kExpectGuard) { return FTerminal.WaitDone(ATimeout); }
  bool WaitReceived(std::size_t ACount) { return FTerminal.WaitReceived(ACount); }
  std::string Error() const { return FTerminal.Error(); }
  // Every byte the program sent.
  Bytes Received() const { return FTerminal.Received(); }
  // The texts of the program's frames, in order.
  std::vector<std::string> Frames() const;
  const std::string& slavePath() const { return FTerminal.slavePath(); }
  ScriptedPtyTerminal& Terminal() { return FTerminal; }

 private:
  int FProgramStx;
  mutable std::mutex FMutex;
  std::vector<std::string> FFrames;
  // Last, so that its thread stops before the record goes.
  ScriptedPtyTerminal FTerminal;
};

}  // namespace testsupport
