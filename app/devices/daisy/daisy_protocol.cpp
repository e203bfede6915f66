#include "app/devices/daisy/daisy_protocol.h"

#include "app/foundation/windows_1250.h"
#include "app/foundation/program_exceptions.h"
#include "app/foundation/u_com_helpers.h"

#include <chrono>

namespace {

constexpr char kSoh = 0x01;
constexpr char kStatusSeparator = 0x04;
constexpr char kDaisySeparator = 0x05;
constexpr char kEtx = 0x03;
constexpr int kLenOffset = 0x20;
// LEN of a request without data: 0x20 plus LEN, SEQ, CMD and the 05.
constexpr int kDaisyRequestLenBase = kLenOffset + 4;
// An answer shorter than this is refused as too short before its LEN is
// read.
constexpr int kMinAnswerBytes = 15;

std::uint8_t SeedSeq() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(ms) % 223 + 32);
}

std::uint8_t NextSeq(std::uint8_t ASeq) {
  return ASeq == 255 ? std::uint8_t{32} : static_cast<std::uint8_t>(ASeq + 1);
}

std::uint32_t SumOf(const char* ABegin, const char* AEnd) {
  std::uint32_t sum = 0;
  for (const char* p = ABegin; p != AEnd; ++p) sum += static_cast<std::uint8_t>(*p);
  return sum;
}

}  // namespace

std::atomic<std::uint8_t> DaisySeq{SeedSeq()};

QByteArray EncodeDaisyChecksum(std::uint32_t ASum) {
  const std::uint32_t sum = ASum & 0xFFFF;
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>(0x30 + ((sum >> (12 - 4 * i)) & 0x0F));
  return out;
}

QByteArray DaisyEncoding::Encode(const QString& AText) { return ToWindows1250(AText); }

QString DaisyEncoding::Decode(QByteArrayView ABytes) { return FromWindows1250(ABytes); }

QStringList TDaisyAnswer::Fields() const {
  if (Data.isEmpty()) return {};
  return Data.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

bool TryParseDaisyInt(const QString& AText, int& AValue) {
  bool ok = false;
  AValue = TrimLow(AText).toInt(&ok, 10);
  if (!ok) AValue = 0;
  return ok;
}

QString DaisyTrimRight(const QString& AText) {
  qsizetype end = AText.size();
  while (end > 0 && AText.at(end - 1).isSpace()) --end;
  return AText.left(end);
}

QByteArray TDaisyProtocol::ComposeCommand(std::uint8_t ACommand, const QString& AData) const {
  const QByteArray data = EncodeText(AData);
  if (data.size() > kDaisyMaxDataBytes) {
    throw EArgumentException(QString::asprintf("Daisy: datele comenzii %d au %d octeti (maxim %d).",
                                               int{ACommand}, static_cast<int>(data.size()),
                                               kDaisyMaxDataBytes));
  }
  QByteArray frame;
  frame.reserve(data.size() + 10);
  frame += kSoh;
  frame += static_cast<char>(data.size() + kDaisyRequestLenBase);
  frame += static_cast<char>(DaisySeq.load(std::memory_order_relaxed));
  frame += static_cast<char>(ACommand);
  frame += data;
  frame += kDaisySeparator;
  frame += EncodeDaisyChecksum(SumOf(frame.constData() + 1, frame.constData() + frame.size()));
  frame += kEtx;
  return frame;
}

void TDaisyProtocol::IncreaseSeq() {
  std::uint8_t current = DaisySeq.load(std::memory_order_relaxed);
  while (!DaisySeq.compare_exchange_weak(current, NextSeq(current), std::memory_order_relaxed)) {
  }
}

bool TDaisyProtocol::ParseAnswer(std::uint8_t ACommand, const QByteArray& ARawRequest,
                                 const QByteArray& ARawResponse, TDaisyAnswer& AAnswer,
                                 QString& AErrorMessage) const {
  AAnswer = TDaisyAnswer();
  AAnswer.Command = ACommand;
  AAnswer.RawRequest = ARawRequest;
  AAnswer.RawResponse = ARawResponse;
  AErrorMessage.clear();

  const qsizetype start = ARawResponse.indexOf(kSoh);
  if (start < 0) {
    AErrorMessage = QStringLiteral("Raspuns Daisy fara inceput de cadru (SOH).");
    return false;
  }
  const QByteArrayView frame = QByteArrayView(ARawResponse).sliced(start);
  const int length = static_cast<int>(frame.size());
  const auto at = [&frame](int AOffset) { return static_cast<std::uint8_t>(frame[AOffset]); };

  if (length < kMinAnswerBytes) {
    AErrorMessage = QString::asprintf("Raspuns Daisy prea scurt (%d octeti).", length);
    return false;
  }
  const int m = at(1) - kLenOffset;
  if (length != m + 5) {
    AErrorMessage =
        QString::asprintf("Raspuns Daisy cu lungime gresita (LEN %d, cadru %d).", m, length);
    return false;
  }
  const QByteArray bcc = EncodeDaisyChecksum(SumOf(frame.data() + 1, frame.data() + m + 1));
  if (frame.sliced(m + 1, 4) != QByteArrayView(bcc)) {
    AErrorMessage = QStringLiteral("Raspuns Daisy cu suma de control gresita.");
    return false;
  }
  if (frame[m] != kDaisySeparator) {
    AErrorMessage = QStringLiteral("Raspuns Daisy fara separatorul 05.");
    return false;
  }
  if (ARawRequest.size() >= 3) {
    const std::uint8_t requestSeq = static_cast<std::uint8_t>(ARawRequest[2]);
    if (at(2) != requestSeq) {
      AErrorMessage = QString::asprintf("Raspuns Daisy pentru alt SEQ (%.2x in loc de %.2x).",
                                        unsigned{at(2)}, unsigned{requestSeq});
      return false;
    }
  }
  if (at(3) != ACommand) {
    AErrorMessage = QString::asprintf("Raspuns Daisy pentru alta comanda (%d in loc de %d).",
                                      int{at(3)}, int{ACommand});
    return false;
  }
  if (m < 11 || frame[m - 7] != kStatusSeparator) {
    AErrorMessage = QStringLiteral("Raspuns Daisy fara separatorul de status 04.");
    return false;
  }
  AAnswer.Data = DecodeText(frame.sliced(4, m - 11));
  AAnswer.StatusBytes = frame.sliced(m - 6, 6).toByteArray();
  return true;
}
