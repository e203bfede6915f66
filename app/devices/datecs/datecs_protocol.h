#pragma once
// The Datecs frame protocol: one command (a number and text parameters) into
// one request frame, and one answer frame checked against the request that
// caused it. Bytes in, bytes out: nothing here touches a port or a socket;
// the transports move the frames.
//
// Request:  0x01, LEN, SEQ, CMD, DATA, 0x05, BCC, 0x03
//   LEN   length of DATA + 42 (the bytes from LEN through 0x05, plus 0x20)
//   SEQ   the sequence byte, raw
//   CMD   the command number
//   DATA  each parameter in Windows-1250, followed by a TAB
//   BCC   the sum of the bytes from LEN through the 0x05
// Answer:   0x01, LEN, SEQ, CMD, DATA, 0x04, STATUS (8 bytes), 0x05, BCC, 0x03
//   DATA  the error code, then the data fields, each followed by a TAB
// LEN, CMD and BCC travel in the 4-character hex form (DatecsOffsetHex).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>

// Bytes of the link: the last byte of every frame, the device's rejection of
// a request frame (NAK) and its sign that it is still busy (SYN).
inline constexpr char kDatecsTerminator = 0x03;
inline constexpr char kDatecsNak = 0x15;
inline constexpr char kDatecsSyn = 0x16;

// The outcome of TDatecsProtocol::ParseAnswer.
struct TDatecsAnswer {
  QString ErrorCode;       // first field of the answer, trimmed; "0" is success
  QStringList DataFields;  // the fields after it, untrimmed
  QByteArray StatusString;  // the 8 status bytes
  QByteArray RawRequest;    // the request frame as sent
  QByteArray RawResponse;   // the answer bytes as received
};

// The process-wide sequence byte, shared by every TDatecsProtocol and every
// caller: the SEQ of the next request frame, 38..254. Seeded at start from
// the monotonic millisecond count (DatecsSeqSeed). A relaxed atomic:
// detection composes frames on several threads without the device lock; two
// probes may then carry the same value, which is harmless since each checks
// its answer against its own request.
std::uint8_t DatecsSeq();
// Sets it (tests).
void SetDatecsSeq(std::uint8_t AValue);
// The start value for a millisecond count cut to 32 bits: count mod 217 + 38.
std::uint8_t DatecsSeqSeed(std::uint32_t ATickMs);

// The 4-character hex form: the low 16 bits of the value as four hex digits,
// each sent as 0x30 plus its value ("0".."9", ":" ";" "<" "=" ">" "?").
// 44 gives "002<", 123 gives "007;".
QByteArray DatecsOffsetHex(std::uint32_t AValue);
// Reads the form back: exactly four characters, each 0x30..0x3F; otherwise
// false with "Invalid Datecs offset-hex value.".
bool ReadDatecsOffsetHex(QByteArrayView AText, int& AValue, QString& AErrorMessage);

// Several answers may carry an extra "0" before their data, which moves
// every later field one place on: 1 when AFields has at least AMinFields
// fields and the first, trimmed, is "0"; else 0.
int DatecsLeadingZeroShift(const QStringList& AFields, int AMinFields);
// The field at AIndex, trimmed; empty when there is no such field.
QString DatecsFieldOrEmpty(const QStringList& AFields, int AIndex);

class TDatecsProtocol {
 public:
  // The request frame for the command with the current DatecsSeq; does not
  // change it. A parameter is sent as it is: a TAB inside it is not escaped.
  QByteArray ComposeCommand(int ACommandCode, const QStringList& AParams) const;
  // The same frame with the sequence byte given (a frame shown in place of
  // one that was sent, such as one with its password masked).
  static QByteArray ComposeCommandWithSeq(int ACommandCode, const QStringList& AParams, std::uint8_t ASeq);

  // Advances DatecsSeq by one; 254 is followed by 38. Called right after
  // ComposeCommand, so the frame carries the value before the increase.
  void IncreaseSeq() const;

  // The bytes read as Windows-1250 and cut at every TAB. Every TAB ends a
  // field (empty fields included); the text after the last TAB is a field
  // only when it is not empty. "0\t\t5\t" gives "0", "", "5"; "" gives none.
  static QStringList SplitTabData(QByteArrayView AData);

  // Checks the answer to the request for ACommandCode and fills AAnswer.
  // False with an English message at the first failed check. The raw
  // request and response are in AAnswer even then. The error code's value is
  // not judged here: an answer with an error code other than "0" is a
  // well-formed answer.
  bool ParseAnswer(int ACommandCode, const QByteArray& ARawRequest, const QByteArray& ARawResponse,
                   TDatecsAnswer& AAnswer, QString& AErrorMessage) const;
};
