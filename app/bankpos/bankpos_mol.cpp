#include "app/bankpos/bankpos_mol.h"

#include "app/bankpos/bankpos_control_bytes.h"
#include "app/foundation/u_com_helpers.h"

#include <QStringList>

#include <exception>

namespace {

const QString kMol12Prefix = QStringLiteral("MOL12.");
const QString kNone = QStringLiteral("XXXXXX");  // the terminal gave no value

// NUL characters removed, then blanks and control characters at both ends.
QString Clean(QString AText) {
  AText.remove(QChar(0));
  return TrimLow(AText);
}

bool IsSixDigits(const QString& AText) { return AText.size() == 6 && IsDigits(AText); }

}  // namespace

QByteArray FrameMolMessage(const QString& APayload) {
  QByteArray body = AsciiBytes(APayload);
  body.append(static_cast<char>(kEtx));
  QByteArray frame(1, static_cast<char>(kStx));
  frame.append(body);
  frame.append(static_cast<char>(TBankPosDevice::CalcLrc(body, 0, static_cast<int>(body.size()))));
  return frame;
}

QString MolPayload(int ANumber, const QString& AText) {
  return QStringLiteral("MOL") + ZeroPad(2, ANumber % 100) + QLatin1Char('.') + AText;
}

TMol12 ParseMol12(const QString& APayload) {
  TMol12 m;
  if (APayload.size() < 8 || !APayload.startsWith(kMol12Prefix)) return m;
  m.Valid = true;
  m.Code = APayload.mid(6, 2);
  const QString rest = APayload.mid(8);
  const qsizetype fs = rest.indexOf(kFs);
  if (fs < 0) {
    m.Pan = Clean(rest);
    return m;
  }
  m.Pan = Clean(rest.left(fs));
  QString detail = rest.mid(fs + 1);
  const qsizetype next = detail.indexOf(kFs);
  if (next >= 0) detail.truncate(next);
  if (detail.size() >= 28) {
    m.Expiry = Clean(detail.mid(0, 4));
    m.ReceiptNo = Clean(detail.mid(4, 6));
    m.ApprovalCode = Clean(detail.mid(10, 6));
    m.Date = Clean(detail.mid(16, 6));
    m.Time = Clean(detail.mid(22, 6));
    m.Issuer = Clean(detail.mid(28));
  } else {
    m.Issuer = Clean(detail);
  }
  return m;
}

bool IsMolApproved(const QString& ACode) {
  return ACode == QLatin1String("00") || ACode == QLatin1String("OK") ||
         ACode == QLatin1String("AP");
}

QString MolResponseText(const QString& ACode) {
  static const struct {
    const char* Code;
    const char* Text;
  } kTexts[] = {
      {"00", "Approved"},
      {"05", "Do not honour"},
      {"04", "Card not valid"},
      {"39", "Invalid transaction"},
      {"51", "Insufficient funds"},
      {"54", "Expired card"},
      {"57", "Transaction not permitted"},
      {"91", "Issuer or switch inoperative"},
      {"TO", "Timeout"},
      {"CA", "Cancelled by cardholder"},
  };
  for (const auto& row : kTexts)
    if (ACode == QLatin1String(row.Code)) return QString::fromLatin1(row.Text);
  return QStringLiteral("Unknown response code");
}

QString MolCardBrand(const QString& AIssuer) {
  static const struct {
    const char* Part;
    const char* Brand;
  } kBrands[] = {
      {"VISA", "VISA"},     {"MASTERC", "MASTERCARD"}, {"AMEX", "AMERICAN EXPRESS"},
      {"DINERS", "DINERS CLUB"}, {"DISCOVER", "DISCOVER"}, {"UNIONPAY", "UNIONPAY"},
  };
  for (const auto& row : kBrands)
    if (AIssuer.contains(QLatin1String(row.Part), Qt::CaseSensitive))
      return QString::fromLatin1(row.Brand);
  return AIssuer;
}

QString Mol12ReceiptText(const TMol12& AMessage) {
  if (!AMessage.Valid) return QStringLiteral("Invalid MOL12 payload");
  const bool approved = IsMolApproved(AMessage.Code);
  QString text = QStringLiteral("Response code: ") + AMessage.Code + QStringLiteral(" (") +
                 MolResponseText(AMessage.Code) + QStringLiteral(")\r\n");
  if (approved && !AMessage.Pan.isEmpty())
    text += QStringLiteral("Card Number: ") + MaskCardNumbers(AMessage.Pan) + QStringLiteral("\r\n");
  const QString brand = MolCardBrand(AMessage.Issuer);
  if (!brand.isEmpty()) text += QStringLiteral("Card Brand: ") + brand + QStringLiteral("\r\n");
  if (IsSixDigits(AMessage.Date) && IsSixDigits(AMessage.Time)) {
    const QString& d = AMessage.Date;
    const QString& t = AMessage.Time;
    text += QStringLiteral("Date Time: ") + d.mid(4, 2) + QLatin1Char('-') + d.mid(2, 2) +
            QStringLiteral("-20") + d.mid(0, 2) + QLatin1Char(' ') + t.mid(0, 2) + QLatin1Char(':') +
            t.mid(2, 2) + QLatin1Char(':') + t.mid(4, 2) + QStringLiteral("\r\n");
  }
  if (approved && !AMessage.ApprovalCode.isEmpty() && AMessage.ApprovalCode != kNone)
    text += QStringLiteral("Approval Code: ") + AMessage.ApprovalCode + QStringLiteral("\r\n");
  if (approved && !AMessage.ReceiptNo.isEmpty() && AMessage.ReceiptNo != kNone)
    text += QStringLiteral("Receipt No: ") + AMessage.ReceiptNo + QStringLiteral("\r\n");
  return TrimLow(text);
}

TMolDevice::TMolDevice(const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel)
    : TBankPosDevice(AConfig, std::move(AChannel)) {}

TMolDevice::TSendOutcome TMolDevice::SendMolMessage(int ANumber, const QString& AText, bool& ASent,
                                                    QString& AError) {
  ClearInput();
  SendBytes(FrameMolMessage(MolPayload(ANumber, AText)));
  ASent = true;
  int received = -1;
  if (WaitForByte(kAck, FAckTimeoutMs, AError, &received)) return TSendOutcome::Acknowledged;
  return received == kNak ? TSendOutcome::Refused : TSendOutcome::NoAcknowledgement;
}

bool TMolDevice::ReadMolMessage(std::uint32_t ATimeoutMs, QString& APayload, QString& AError) {
  APayload.clear();
  const auto start = TClock::now();
  bool stx = false;
  while (!stx && MsSince(start) < ATimeoutMs) {
    std::uint8_t byte = 0;
    if (TryReadByte(FStxPollMs, byte) && byte == kStx) stx = true;
  }
  if (!stx) {
    AError = Text("Timeout waiting for STX");
    return false;
  }

  QByteArray payload;
  for (;;) {
    if (MsSince(start) >= ATimeoutMs) {
      AError = Text("Timeout reading payload");
      return false;
    }
    std::uint8_t byte = 0;
    if (!TryReadByte(FByteTimeoutMs, byte)) continue;
    if (byte == kEtx) break;
    payload.append(static_cast<char>(byte));
  }

  std::uint8_t lrc = 0;
  if (!TryReadByte(FByteTimeoutMs, lrc)) {
    AError = Text("Timeout reading LRC");
    return false;
  }
  QByteArray checked = payload;
  checked.append(static_cast<char>(kEtx));
  QByteArray frame(1, static_cast<char>(kStx));
  frame.append(checked);
  frame.append(static_cast<char>(lrc));
  LogBytes(QStringLiteral("<<"), frame);
  if (CalcLrc(checked, 0, static_cast<int>(checked.size())) != lrc) {
    AError = Text("LRC check failed");
    SendByte(kNak);
    return false;
  }
  SendByte(kAck);
  APayload = BytesToText(payload);
  return true;
}

bool TMolDevice::WaitForMol12(std::uint32_t ATimeoutMs, QString& APayload, QString& AError) {
  APayload.clear();
  const auto start = TClock::now();
  for (;;) {
    const std::uint64_t elapsed = MsSince(start);
    if (elapsed >= ATimeoutMs) {
      AError = Text("Timeout waiting for MOL12 result");
      return false;
    }
    QString payload;
    if (!ReadMolMessage(static_cast<std::uint32_t>(ATimeoutMs - elapsed), payload, AError)) return false;
    if (payload.startsWith(kMol12Prefix)) {
      APayload = payload;
      break;
    }
  }
  if (APayload.size() < 8) {
    AError = Text("Malformed MOL12 payload");
    return false;
  }
  const QString code = APayload.mid(6, 2);
  if (IsMolApproved(code)) return true;
  AError = Text("Transaction failed with code: ") + code + QLatin1Char('\n') + MolResponseText(code);
  return false;
}

bool TMolDevice::DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) {
  QString error;
  const TSendOutcome sent = SendMolMessage(10, ZeroPad(12, AAmount), AResult.SaleSent, error);
  if (sent != TSendOutcome::Acknowledged) {
    // NAK: the terminal refused the message, it was not taken (outcome 0).
    // Silence or another byte: it may have been taken (outcome unknown).
    if (sent == TSendOutcome::Refused) AResult.SaleSent = false;
    AResult.ErrorMessage = error;
    return false;
  }

  // A channel failure here ends the sale at once, without message 13.
  QString payload;
  const bool approved = WaitForMol12(FResultTimeoutMs, payload, error);

  try {
    bool sent13 = false;
    QString error13;
    if (SendMolMessage(13, QString(), sent13, error13) != TSendOutcome::Acknowledged)
      Log(Text("MOL13: ") + error13, 1);
  } catch (const EBankPosError& e) {
    Log(Text("MOL13: ") + e.Message(), 1);
  } catch (const std::exception& e) {
    Log(Text("MOL13: ") + QString::fromUtf8(e.what()), 1);
  }

  if (!payload.isEmpty()) {
    const TMol12 m = ParseMol12(payload);
    const bool codeApproved = IsMolApproved(m.Code);
    AResult.TextOutput = Mol12ReceiptText(m);
    AResult.ResponseCode = m.Code;
    AResult.CardNumber = MaskCardNumbers(m.Pan);
    if (codeApproved && m.ApprovalCode != kNone) AResult.AuthCode = m.ApprovalCode;
    AResult.FinalAnswer = m.Valid;
    if (m.ReceiptNo != kNone) AResult.TransactionNo = m.ReceiptNo;
    AResult.CardType = m.Issuer;
    if (m.Date.size() == 6 && m.Time.size() == 6) {
      AResult.TxDate = FormatTerminalDate(m.Date.mid(0, 2), m.Date.mid(2, 2), m.Date.mid(4, 2));
      AResult.TxTime = FormatTerminalTime(m.Time.mid(0, 2), m.Time.mid(2, 2), m.Time.mid(4, 2));
    }
  }
  if (!approved) AResult.ErrorMessage = error;
  return approved;
}
