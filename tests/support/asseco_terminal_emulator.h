#pragma once
// An Ingenico terminal speaking the Asseco protocol, on a pseudo-terminal.
// The program's request comes framed with two STX bytes; the terminal's
// messages are a two-character type ("10" final, "20"/"25" intermediate,
// "22"/"26" error) and their data, each awaiting the program's ACK.
#include "tests/support/stx_frame_terminal.h"

#include <string>
#include <vector>

namespace testsupport {

class TAssecoTerminalEmulator : public TStxFrameTerminal {
 public:
  static constexpr char kFs = '\x1C';

  // The fields of a final message.
  struct TFinal {
    std::string TerminalId = "01";
    std::string Flag = "01";  // "01"/"02" approved
    std::string TransactionNo = "000123";
    std::string BatchNo = "0007";
    std::string Date = "140325";  // DDMMYY
    std::string Time = "103045";  // hhmmss
    // The FS-separated fields after position 34 (6 card, 10 approval code,
    // 11 terminal id, 12 merchant id, 13 card type).
    std::vector<std::string> Fields;
  };

  TAssecoTerminalEmulator() : TStxFrameTerminal(2) {}

  // The frame terminal's steps, chainable on this class.
  TAssecoTerminalEmulator& SendFrame(const std::string& AText, TAwait AAwait = TAwait::Ack, TFault AFault = TFault::None) {
    TStxFrameTerminal::SendFrame(AText, AAwait, AFault);
    return *this;
  }
  TAssecoTerminalEmulator& SendBytes(const Bytes& ABytes) {
    TStxFrameTerminal::SendBytes(ABytes);
    return *this;
  }
  TAssecoTerminalEmulator& ExpectBytes(const Bytes& ABytes) {
    TStxFrameTerminal::ExpectBytes(ABytes);
    return *this;
  }
  TAssecoTerminalEmulator& Silence(Millis ADuration) {
    TStxFrameTerminal::Silence(ADuration);
    return *this;
  }
  TAssecoTerminalEmulator& Wait(Millis ADuration) {
    TStxFrameTerminal::Wait(ADuration);
    return *this;
  }
  TAssecoTerminalEmulator& HangUp() {
    TStxFrameTerminal::HangUp();
    return *this;
  }

  // The program's sale request, answered as told.
  TAssecoTerminalEmulator& ExpectRequest(TReply AReply = TReply::Ack, std::uint8_t AOther = 0x41) {
    ExpectFrame(AReply, AOther);
    return *this;
  }
  // A message of the type with its data.
  TAssecoTerminalEmulator& SendMessage(const std::string& AType, const std::string& AData,
                                       TAwait AAwait = TAwait::Ack, TFault AFault = TFault::None) {
    SendFrame(AType + AData, AAwait, AFault);
    return *this;
  }

  // The data of a final message.
  static std::string FinalData(const TFinal& AFinal) {
    std::string data = AFinal.TerminalId + "00" + "0000" + "00" + AFinal.Flag + AFinal.TransactionNo +
                       AFinal.BatchNo + AFinal.Date + AFinal.Time;
    for (std::size_t i = 0; i < AFinal.Fields.size(); ++i) {
      if (i > 0) data += kFs;
      data += AFinal.Fields[i];
    }
    return data;
  }
  // The data of a "20" or "22" message: three two-character fields, then
  // the text in 25 characters.
  static std::string FixedTextData(const std::string& AText) {
    std::string text = AText;
    text.resize(25, ' ');
    return "000000" + text;
  }
  // The data of a "25" or "26" message: three two-character fields, then
  // the text up to an FS.
  static std::string FsTextData(const std::string& AText) { return "000000" + AText + kFs + "x"; }
};

}  // namespace testsupport
