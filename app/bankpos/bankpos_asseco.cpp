#include "app/bankpos/bankpos_asseco.h"

#include "app/bankpos/bankpos_control_bytes.h"
#include "app/foundation/u_com_helpers.h"

#include <algorithm>

namespace {

// Bytes inside a frame are read in slices of at most this long, so the
// message's own time-out is kept to within one slice.
constexpr std::uint32_t kReadSliceMs = 500;

bool IsErrorType(const QString& AType) {
  return AType == QLatin1String("22") || AType == QLatin1String("26");
}

// Field AIndex (from 0) of the FS-separated part of AText, trimmed; empty
// when there is no such field.
QString FsField(const QString& AText, int AIndex) {
  const QStringList fields = AText.split(kFs);
  return AIndex < fields.size() ? TrimLow(fields.at(AIndex)) : QString();
}

}  // namespace

QString BuildAssecoRequest(std::int64_t AAmount) {
  const QString fs(kFs);
  return QStringLiteral("000000000001100") + fs + QLatin1Char('0') + QString::number(AAmount) +
         fs + fs + QStringLiteral("+0") + fs + QStringLiteral("946") + fs.repeated(11) +
         QStringLiteral("00") + fs.repeated(3);
}

QByteArray FrameAssecoRequest(const QString& AText) {
  QByteArray body = AsciiBytes(AText);
  body.append(static_cast<char>(kEtx));
  QByteArray frame;
  frame.append(static_cast<char>(kStx));
  frame.append(static_cast<char>(kStx));
  frame.append(body);
  frame.append(static_cast<char>(TBankPosDevice::CalcLrc(body, 0, static_cast<int>(body.size()))));
  return frame;
}

QString NextAssecoField(QString& AData, int AWidth) {
  const QString field = AData.left(AWidth);
  AData.remove(0, field.size());
  return field;
}

QString NextAssecoField(QString& AData) {
  const qsizetype fs = AData.indexOf(kFs);
  if (fs < 0) return AData;
  const QString field = AData.left(fs);
  AData.remove(0, fs + 1);
  return field;
}

QString AssecoAnswerText(const TAssecoAnswer& AAnswer) {
  QString data = AAnswer.Data;
  for (int i = 0; i < 3; ++i) NextAssecoField(data, 2);
  const QString& type = AAnswer.MessageType;
  QString text;
  if (type == QLatin1String("25") || type == QLatin1String("26"))
    text = NextAssecoField(data);
  else if (type == QLatin1String("20") || type == QLatin1String("22"))
    text = NextAssecoField(data, 25);
  return TrimLow(text);
}

QString AssecoReceiptText(const QString& AData) {
  QString data = AData;
  QString text;
  const auto line = [&](const char* ALabel, const QString& AValue) {
    text += QLatin1String(ALabel) + AValue + QStringLiteral("\r\n");
  };
  line("Terminal Id:", NextAssecoField(data, 2));
  NextAssecoField(data, 2);
  NextAssecoField(data, 4);
  NextAssecoField(data, 2);
  line("Transaction flag:", NextAssecoField(data, 2));
  line("Transaction number:", NextAssecoField(data, 6));
  line("Batch number:", NextAssecoField(data, 4));
  line("Transaction date:", NextAssecoField(data, 6));
  line("Transaction time:", NextAssecoField(data));
  NextAssecoField(data, 1);
  line("Amount:", NextAssecoField(data));
  return text;
}

TAssecoDevice::TAssecoDevice(const TBankPosTerminalConfig& AConfig,
                             std::shared_ptr<IBankPosChannel> AChannel)
    : TBankPosDevice(AConfig, std::move(AChannel)) {}

TAssecoDevice::TSendOutcome TAssecoDevice::SendRequest(std::int64_t AAmount,
                                                       TBankPosSaleResult& AResult,
                                                       QString& AError) {
  ClearInput();
  SendBytes(FrameAssecoRequest(BuildAssecoRequest(AAmount)));
  // From here the terminal may have taken the sale, even when its
  // acknowledgement never arrives.
  AResult.SaleSent = true;
  int received = -1;
  if (WaitForByte(kAck, FAckTimeoutMs, AError, &received)) return TSendOutcome::Acknowledged;
  if (received != kNak) return TSendOutcome::NoAcknowledgement;
  // The terminal refused the frame: it did not take the sale.
  AResult.SaleSent = false;
  return TSendOutcome::Refused;
}

bool TAssecoDevice::CollectFrame(std::uint32_t ATimeoutMs, QByteArray& AFrame) {
  const auto start = TClock::now();
  bool etxSeen = false;
  for (;;) {
    const std::uint64_t elapsed = MsSince(start);
    if (elapsed > ATimeoutMs) return false;
    const auto slice = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(kReadSliceMs, ATimeoutMs - elapsed));
    std::uint8_t byte = 0;
    if (!TryReadByte(slice, byte)) continue;
    AFrame.append(static_cast<char>(byte));
    if (etxSeen) return true;  // the LRC
    if (byte == kEtx) etxSeen = true;
  }
}

bool TAssecoDevice::ReadAnswer(std::uint32_t ATimeoutMs, QString& AError) {
  int counter = 1;
  for (;;) {
    FLastAnswer = TAssecoAnswer();
    if (!WaitForByte(kStx, ATimeoutMs, AError)) return false;

    QByteArray frame;
    const bool complete = CollectFrame(ATimeoutMs, frame);
    LogBytes(QStringLiteral("<<"), QByteArray(1, static_cast<char>(kStx)) + frame);
    if (!complete) {
      AError = Text("Time out reading messages from card terminal");
      return false;
    }
    const int size = static_cast<int>(frame.size());
    if (CalcLrc(frame, 0, size - 1) != static_cast<std::uint8_t>(frame.at(size - 1))) {
      AError = Text("Wrong CRC received from card terminal");
      return false;
    }
    SendByte(kAck);

    const QString message = BytesToText(frame.left(size - 2));
    FLastAnswer.MessageType = message.left(2);
    FLastAnswer.Data = size <= 4 ? QString() : message.mid(2);

    const QString& type = FLastAnswer.MessageType;
    if (IsErrorType(type)) {
      AError = AssecoAnswerText(FLastAnswer);
      if (AError.isEmpty()) AError = Text("POS-ul a raportat o eroare (%1).").arg(type);
      return false;
    }
    if (type == QLatin1String("10")) return true;
    if (type == QLatin1String("20") || type == QLatin1String("25"))
      Log(Text("Asseco: ") + AssecoAnswerText(FLastAnswer), 0);
    if (++counter > kMessageLimit) {
      AError = Text("Prea multe mesaje de la POS fără rezultat final.");
      return false;
    }
  }
}

bool TAssecoDevice::DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) {
  QString error;
  TSendOutcome sent = SendRequest(AAmount, AResult, error);
  if (sent == TSendOutcome::Refused) {
    Log(Text("Asseco: ") + error + Text(", se retrimite"), 1);
    sent = SendRequest(AAmount, AResult, error);
  }
  if (sent != TSendOutcome::Acknowledged) {
    // Refused twice: never sent (outcome 0). No acknowledgement: the
    // terminal may have taken it (SaleSent stays set, outcome unknown).
    AResult.ErrorMessage = error;
    return false;
  }

  if (!ReadAnswer(FMessageTimeoutMs, error)) {
    AResult.FinalAnswer = IsErrorType(FLastAnswer.MessageType);
    AResult.ErrorMessage = error;
    return false;
  }

  AResult.FinalAnswer = true;
  const QString& data = FLastAnswer.Data;
  AResult.TextOutput = AssecoReceiptText(data);
  if (data.size() >= 34) {
    AResult.TransactionNo = data.mid(12, 6);
    AResult.BatchNo = data.mid(18, 4);
    AResult.TxDate = FormatTerminalDate(data.mid(26, 2), data.mid(24, 2), data.mid(22, 2));
    AResult.TxTime = FormatTerminalTime(data.mid(28, 2), data.mid(30, 2), data.mid(32, 2));
    const QString fields = data.mid(34);
    AResult.CardNumber = MaskCardNumbers(FsField(fields, 6));
    AResult.AuthCode = FsField(fields, 10);
    AResult.TerminalId = FsField(fields, 11);
    AResult.MerchantId = FsField(fields, 12);
    AResult.CardType = FsField(fields, 13);
  }

  QString rest = data;
  NextAssecoField(rest, 2);
  NextAssecoField(rest, 2);
  NextAssecoField(rest, 4);
  NextAssecoField(rest, 2);
  const QString flag = NextAssecoField(rest, 2);
  if (flag == QLatin1String("01") || flag == QLatin1String("02")) return true;
  if (flag.size() != 2 || !IsDigits(flag)) {
    // Cut before its flag: the message does not say the card was refused.
    AResult.FinalAnswer = false;
    AResult.ErrorMessage = Text("Mesajul final al POS-ului nu are indicatorul tranzacției.");
    return false;
  }
  AResult.ErrorMessage = Text("Tranzacția nu a fost aprobată.");
  return false;
}
