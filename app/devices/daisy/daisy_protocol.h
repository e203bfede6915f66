#pragma once
// The byte frames of Daisy fiscal cash registers: composing a command frame,
// checking and taking apart an answer frame, the process-wide sequence
// number and the Windows-1250 text of command data. Bytes in, bytes out: the
// frames travel on the serial transport.
//
// Request: 01, LEN, SEQ, CMD, data, 05, BCC (4 bytes), 03, with LEN = data
// bytes + 0x24 (at most 200 data bytes).
// Answer:  01, LEN, SEQ, CMD, data, 04, six status bytes, 05, BCC, 03, with
// LEN = data bytes + 0x2B. The transport hands the answer over without its
// 03 and without the SYN and NAK bytes.
// BCC: the sum of the bytes from LEN through the 05, modulo 65536, as four
// hexadecimal digits, most significant first, each sent as 0x30 + digit.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

// The SEQ of the next command frame, shared by every Daisy user of the
// process (the device and the detection probes on several threads).
// Seeded once at start to (milliseconds of the monotonic clock mod 223) + 32;
// IncreaseSeq runs it through 32..255 (255 is used, then 32).
extern std::atomic<std::uint8_t> DaisySeq;

// The largest number of data bytes a command frame may carry.
inline constexpr int kDaisyMaxDataBytes = 200;

// The four BCC bytes of a sum: its low 16 bits as four hexadecimal digits,
// most significant first, each as the byte 0x30 + digit.
QByteArray EncodeDaisyChecksum(std::uint32_t ASum);

// The Windows-1250 text of Daisy command data and answers, through the
// program's one Windows-1250 table (ToWindows1250 / FromWindows1250).
// Stateless, so any thread may use it at any time.
// Encoding: the comma-below letters Ș ș Ț ț, which Windows-1250 lacks, are
// sent as their cedilla forms Ş ş Ţ ţ (0xAA 0xBA 0xDE 0xFE), which the
// register prints; any other character without a Windows-1250 form is sent
// as "?". Decoding: the five bytes the code page leaves unassigned (0x81
// 0x83 0x88 0x90 0x98) read as the characters of the same code.
struct DaisyEncoding {
  static QByteArray Encode(const QString& AText);
  static QString Decode(QByteArrayView ABytes);
};

// One command exchange as the parser saw it.
struct TDaisyAnswer {
  std::uint8_t Command = 0;  // the command number that was sent
  QString Data;              // the answer's data, decoded from Windows-1250
  QByteArray StatusBytes;    // the six status bytes as received
  QByteArray RawRequest;     // the request frame as sent
  QByteArray RawResponse;    // the bytes returned by the transport
  // The frame went out more than once before this answer came (the
  // transport's resend after a NAK or a silence, or a resend after a late
  // answer): the register was out of hearing for a while, and what it
  // holds may have changed at the till meanwhile.
  bool SentAgain = false;

  // Data split at every ",", empty fields kept ("A,,B" gives "A", "", "B");
  // empty Data gives no field.
  QStringList Fields() const;
};

// A decimal integer of an answer field, blanks and controls around it
// allowed, with an optional sign; false (and 0) for anything else.
bool TryParseDaisyInt(const QString& AText, int& AValue);
// The text without the white space at its end (lines of reports and
// footers as the register pads them).
QString DaisyTrimRight(const QString& AText);

class TDaisyProtocol {
 public:
  // The request frame of ACommand with AData, carrying the current DaisySeq
  // (not advanced). Data of more than 200 bytes raise EArgumentException
  // "Daisy: datele comenzii <cmd> au <n> octeti (maxim 200)." before any
  // frame is built.
  QByteArray ComposeCommand(std::uint8_t ACommand, const QString& AData) const;

  // Advances DaisySeq: below 255 by one, 255 to 32. Safe from any thread.
  static void IncreaseSeq();

  // Checks the transport's answer bytes against the request and takes them
  // apart. Bytes before the first 01 are skipped. Never raises: a malformed
  // answer gives false and one of eight messages; the messages of an answer
  // for another SEQ or another command contain "pentru alt".
  bool ParseAnswer(std::uint8_t ACommand, const QByteArray& ARawRequest,
                   const QByteArray& ARawResponse, TDaisyAnswer& AAnswer,
                   QString& AErrorMessage) const;

  QByteArray EncodeText(const QString& AText) const { return DaisyEncoding::Encode(AText); }
  QString DecodeText(QByteArrayView ABytes) const { return DaisyEncoding::Decode(ABytes); }
};
