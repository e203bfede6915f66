#pragma once
// A Newland terminal speaking the MOL protocol, on a pseudo-terminal. The
// program's messages (10, the sale; 13, after the result) and the
// terminal's ("MOL" + number + "." + text; message 12 the result) are
// framed STX, text, ETX, LRC and acknowledged with ACK or NAK.
#include "tests/support/stx_frame_terminal.h"

#include <string>

namespace testsupport {

class TMolTerminalEmulator : public TStxFrameTerminal {
 public:
  static constexpr char kFs = '\x1C';

  TMolTerminalEmulator() : TStxFrameTerminal(1) {}

  // The frame terminal's steps, chainable on this class.
  TMolTerminalEmulator& SendFrame(const std::string& AText, TAwait AAwait = TAwait::Ack, TFault AFault = TFault::None) {
    TStxFrameTerminal::SendFrame(AText, AAwait, AFault);
    return *this;
  }
  TMolTerminalEmulator& SendBytes(const Bytes& ABytes) {
    TStxFrameTerminal::SendBytes(ABytes);
    return *this;
  }
  TMolTerminalEmulator& ExpectBytes(const Bytes& ABytes) {
    TStxFrameTerminal::ExpectBytes(ABytes);
    return *this;
  }
  TMolTerminalEmulator& Silence(Millis ADuration) {
    TStxFrameTerminal::Silence(ADuration);
    return *this;
  }
  TMolTerminalEmulator& Wait(Millis ADuration) {
    TStxFrameTerminal::Wait(ADuration);
    return *this;
  }
  TMolTerminalEmulator& HangUp() {
    TStxFrameTerminal::HangUp();
    return *this;
  }

  // The program's message 10 for the amount in bani, answered as told.
  TMolTerminalEmulator& ExpectSale(long long AAmount, TReply AReply = TReply::Ack) {
    std::string digits = std::to_string(AAmount);
    if (digits.size() < 12) digits.insert(0, 12 - digits.size(), '0');
    ExpectFrame("MOL10." + digits, AReply);
    return *this;
  }
  // The program's message 13, answered as told.
  TMolTerminalEmulator& ExpectClose(TReply AReply = TReply::Ack) {
    ExpectFrame(std::string("MOL13."), AReply);
    return *this;
  }
  // Message 12: the code, the card number, and the detail block after an
  // FS (none when ADetail is null).
  TMolTerminalEmulator& SendResult(const std::string& ACode, const std::string& APan,
                                   const std::string* ADetail, TAwait AAwait = TAwait::Ack,
                                   TFault AFault = TFault::None) {
    std::string text = "MOL12." + ACode + APan;
    if (ADetail) text += kFs + *ADetail;
    SendFrame(text, AAwait, AFault);
    return *this;
  }
  TMolTerminalEmulator& SendResult(const std::string& ACode, const std::string& APan,
                                   const std::string& ADetail) {
    return SendResult(ACode, APan, &ADetail);
  }

  // A detail block: expiry (4), receipt number (6), approval code (6), date
  // YYMMDD, time hhmmss, then the issuer.
  static std::string Detail(const std::string& AExpiry, const std::string& AReceiptNo,
                            const std::string& AApprovalCode, const std::string& ADate,
                            const std::string& ATime, const std::string& AIssuer) {
    return AExpiry + AReceiptNo + AApprovalCode + ADate + ATime + AIssuer;
  }
};

}  // namespace testsupport
