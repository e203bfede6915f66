#include "app/devices/datecs/datecs_protocol.h"

#include <atomic>
#include <chrono>

#include "app/foundation/u_com_helpers.h"
#include "app/foundation/windows_1250.h"

namespace {

constexpr char kPreamble = 0x01;
constexpr char kDatecsSeparator = 0x04;
constexpr char kPostamble = 0x05;
constexpr char kTab = 0x09;
constexpr int kSeqFirst = 38;
constexpr int kSeqLast = 254;
constexpr int kDatecsRequestLenBase = 42;
const char kInvalidHex[] = "Invalid Datecs offset-hex value.";

std::uint32_t StartTickMs() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(ms.count());
}

std::atomic<std::uint8_t> g_seq{DatecsSeqSeed(StartTickMs())};

std::uint32_t ByteSum(QByteArrayView ABytes) {
  std::uint32_t sum = 0;
  for (char c : ABytes) sum += static_cast<std::uint8_t>(c);
  return sum;
}

}  // namespace

std::uint8_t DatecsSeq() { return g_seq.load(std::memory_order_relaxed); }

void SetDatecsSeq(std::uint8_t AValue) { g_seq.store(AValue, std::memory_order_relaxed); }

std::uint8_t DatecsSeqSeed(std::uint32_t ATickMs) {
  return static_cast<std::uint8_t>(ATickMs % 217 + kSeqFirst);
}

QByteArray DatecsOffsetHex(std::uint32_t AValue) {
  const std::uint32_t v = AValue & 0xFFFF;
  QByteArray out(4, '0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(0x30 + ((v >> (12 - 4 * i)) & 0x0F));
  return out;
}

bool ReadDatecsOffsetHex(QByteArrayView AText, int& AValue, QString& AErrorMessage) {
  AValue = 0;
  if (AText.size() != 4) {
    AErrorMessage = QString::fromLatin1(kInvalidHex);
    return false;
  }
  int value = 0;
  for (char c : AText) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x30 || b > 0x3F) {
      AErrorMessage = QString::fromLatin1(kInvalidHex);
      return false;
    }
    value = (value << 4) | (b - 0x30);
  }
  AValue = value;
  return true;
}

int DatecsLeadingZeroShift(const QStringList& AFields, int AMinFields) {
  return AFields.size() >= AMinFields && AFields.front().trimmed() == QLatin1StringView("0") ? 1 : 0;
}

QString DatecsFieldOrEmpty(const QStringList& AFields, int AIndex) {
  return AIndex >= 0 && AIndex < AFields.size() ? AFields[AIndex].trimmed() : QString();
}

QByteArray TDatecsProtocol::ComposeCommand(int ACommandCode, const QStringList& AParams) const {
  return ComposeCommandWithSeq(ACommandCode, AParams, DatecsSeq());
}

QByteArray TDatecsProtocol::ComposeCommandWithSeq(int ACommandCode, const QStringList& AParams,
                                                  std::uint8_t ASeq) {
  QByteArray data;
  for (const QString& param : AParams) {
    data += ToWindows1250(param);
    data += kTab;
  }
  QByteArray body;
  body.reserve(data.size() + 10);
  body += DatecsOffsetHex(static_cast<std::uint32_t>(data.size() + kDatecsRequestLenBase));
  body += static_cast<char>(ASeq);
  body += DatecsOffsetHex(static_cast<std::uint32_t>(ACommandCode));
  body += data;
  body += kPostamble;

  QByteArray frame;
  frame.reserve(body.size() + 6);
  frame += kPreamble;
  frame += body;
  frame += DatecsOffsetHex(ByteSum(body));
  frame += kDatecsTerminator;
  return frame;
}

void TDatecsProtocol::IncreaseSeq() const {
  std::uint8_t current = g_seq.load(std::memory_order_relaxed);
  std::uint8_t next;
  do {
    next = current >= kSeqLast ? kSeqFirst : static_cast<std::uint8_t>(current + 1);
  } while (!g_seq.compare_exchange_weak(current, next, std::memory_order_relaxed));
}

QStringList TDatecsProtocol::SplitTabData(QByteArrayView AData) {
  const QString text = FromWindows1250(AData);
  QStringList fields;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QChar(kTab)) {
      fields.append(text.mid(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) fields.append(text.mid(start));
  return fields;
}

bool TDatecsProtocol::ParseAnswer(int ACommandCode, const QByteArray& ARawRequest,
                                  const QByteArray& ARawResponse, TDatecsAnswer& AAnswer,
                                  QString& AErrorMessage) const {
  AAnswer = TDatecsAnswer();
  AErrorMessage.clear();
  AAnswer.RawRequest = ARawRequest;
  AAnswer.RawResponse = ARawResponse;

  const auto fail = [&AErrorMessage](const QString& AText) {
    AErrorMessage = QStringLiteral("Datecs decode error: ") + AText;
    return false;
  };

  const QByteArrayView r(ARawResponse);
  qsizetype pos = 0;
  const auto left = [&] { return r.size() - pos; };

  // 2. preamble
  if (r.isEmpty() || r[0] != kPreamble)
    return fail(QStringLiteral(
        "no preamble found. Check COM FIFO settings if using old USB serial adapters."));
  pos = 1;
  const qsizetype coveredStart = pos;

  // 3. LEN, read and ignored
  if (left() < 4) return fail(QStringLiteral("not enough data for LEN."));
  pos += 4;

  // 4. SEQ
  if (left() < 1) return fail(QStringLiteral("not enough data for SEQ."));
  const auto answerSeq = static_cast<std::uint8_t>(r[pos]);
  ++pos;
  if (ARawRequest.size() >= 6) {
    const auto requestSeq = static_cast<std::uint8_t>(ARawRequest[5]);
    if (answerSeq != requestSeq)
      return fail(QStringLiteral("answer SEQ %1 does not match request SEQ %2 (stale answer).")
                      .arg(answerSeq)
                      .arg(requestSeq));
  }

  // 5. CMD
  if (left() < 4) return fail(QStringLiteral("not enough data for CMD."));
  int command = 0;
  QString hexError;
  if (!ReadDatecsOffsetHex(r.sliced(pos, 4), command, hexError))
    return fail(QStringLiteral("invalid CMD: ") + hexError);
  pos += 4;
  if (command != ACommandCode)
    return fail(QStringLiteral("answer CMD %1 does not match request CMD %2.")
                    .arg(command)
                    .arg(ACommandCode));

  // 6. DATA up to the separator
  const qsizetype separator = r.sliced(pos).indexOf(kDatecsSeparator);
  if (separator < 0) return fail(QStringLiteral("data separator not found."));
  const QByteArrayView data = r.sliced(pos, separator);
  pos += separator + 1;

  // 7. STATUS
  if (left() < 8) return fail(QStringLiteral("not enough data for STATUS."));
  const QByteArrayView status = r.sliced(pos, 8);
  pos += 8;

  // 8. post-amble
  if (left() < 1 || r[pos] != kPostamble) return fail(QStringLiteral("BEFORE_BCC not found."));
  ++pos;

  // 9. BCC over LEN .. 0x05 as received; bytes after it are ignored
  if (left() < 4) return fail(QStringLiteral("not enough data for BCC."));
  const std::uint32_t calculated = ByteSum(r.sliced(coveredStart, pos - coveredStart)) & 0xFFFF;
  int found = 0;
  if (!ReadDatecsOffsetHex(r.sliced(pos, 4), found, hexError))
    return fail(QStringLiteral("invalid BCC: ") + hexError);
  if (static_cast<std::uint32_t>(found) != calculated)
    return fail(QStringLiteral("BCC mismatch. Calculated %1, found %2.").arg(calculated).arg(found));

  // 10. fields
  QStringList fields = SplitTabData(data);
  if (fields.isEmpty()) return fail(QStringLiteral("answer does not contain ErrorCode."));

  // 11.
  AAnswer.ErrorCode = TrimLow(fields.takeFirst());
  AAnswer.DataFields = std::move(fields);
  AAnswer.StatusString = status.toByteArray();
  return true;
}
