#include "app/bankpos/bankpos_smartpay.h"

#include "app/bankpos/bankpos_control_bytes.h"
#include "app/foundation/u_com_helpers.h"

#include <QStringList>


namespace {

constexpr int kTries = 3;

constexpr std::uint16_t kTagOperation = 0xA000;
constexpr std::uint16_t kTagAmount = 0xA001;
constexpr std::uint16_t kTagCurrencyName = 0xA002;
constexpr std::uint16_t kTagCurrencyCode = 0xA003;
constexpr std::uint8_t kOperationSale = 0x02;

constexpr std::uint16_t kTagAnswer = 0xA100;
constexpr std::uint16_t kTagTerminalId = 0xA103;
constexpr std::uint16_t kTagMerchantId = 0xA104;
constexpr std::uint16_t kTagPaymentDate = 0xA105;
constexpr std::uint16_t kTagResponseCode = 0xA107;
constexpr std::uint16_t kTagResponseText = 0xA108;
constexpr std::uint16_t kTagStan = 0xA109;
constexpr std::uint16_t kTagRrn = 0xA10A;
constexpr std::uint16_t kTagAuthCode = 0xA10B;
constexpr std::uint16_t kTagPan = 0xA10C;
constexpr std::uint16_t kTagBatch = 0xA10F;
constexpr std::uint16_t kTagAppLabel = 0xA113;

QString TagHex(std::uint16_t ATag) {
  return QStringLiteral("%1").arg(ATag, 4, 16, QLatin1Char('0')).toUpper();
}

QByteArray AsciiItem(const char* AText) { return QByteArray(AText); }

}  // namespace

// ---------------------------------------------------------------------------
// Tables and frame helpers
// ---------------------------------------------------------------------------

const std::vector<TSmartPayTagDef>& SmartPaySaleTags() {
  static const std::vector<TSmartPayTagDef> rows = {
      {0xA100, QStringLiteral("Answer"), stfHex},
      {0xA103, QStringLiteral("Terminal ID"), stfAscii},
      {0xA104, QStringLiteral("Merchant ID"), stfAscii},
      {0xA105, QStringLiteral("Payment date"), stfAscii},
      {0xA106, QStringLiteral("Approved amount"), stfAscii},
      {0xA107, QStringLiteral("Response code by card host"), stfAscii},
      {0xA108, QStringLiteral("Response text by card host"), stfAscii},
      {0xA109, QStringLiteral("STAN"), stfAscii},
      {0xA10A, QStringLiteral("RRN"), stfAscii},
      {0xA10B, QStringLiteral("Authorization code"), stfAscii},
      {0xA10C, QStringLiteral("PAN"), stfAscii},
      {0xA10D, QStringLiteral("Card holder name"), stfAscii},
      {0xA10F, QStringLiteral("Batch number"), stfAscii},
      {0xA113, QStringLiteral("EMV application label"), stfAscii},
      {0xA114, QStringLiteral("EMV application ID"), stfAscii},
      {0xA116, QStringLiteral("Transaction flags"), stfHex},
      {0xA117, QStringLiteral("Unique transaction ID"), stfAscii},
      {0xA119, QStringLiteral("Available offline spending amount"), stfAscii},
      {0xA11B, QStringLiteral("Currency name"), stfAscii},
      {0xA11C, QStringLiteral("Currency code"), stfAscii},
  };
  return rows;
}

const std::vector<TSmartPayTagDef>& SmartPayInfoTags() {
  static const std::vector<TSmartPayTagDef> rows = {
      {0xA111, QStringLiteral("Printer status"), stfHex},
  };
  return rows;
}

std::uint16_t SmartPayCrc(const QByteArray& AData) {
  std::uint16_t crc = 0;
  for (const char c : AData) {
    crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(c) << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x8005)
                           : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

QByteArray BuildSmartPayFrame(const TSmartPayTags& AItems) {
  QByteArray area;
  for (const TSmartPayTag& item : AItems) {
    // The length is one byte: data beyond 255 bytes cannot be framed, and
    // the program never sends such an item.
    const QByteArray data = item.Data.left(255);
    area.append(static_cast<char>(item.Tag >> 8));
    area.append(static_cast<char>(item.Tag & 0xFF));
    area.append(static_cast<char>(data.size()));
    area.append(data);
  }
  const std::uint16_t crc = SmartPayCrc(area);
  QByteArray frame;
  frame.append(static_cast<char>(kStx));
  frame.append(static_cast<char>((area.size() >> 8) & 0xFF));
  frame.append(static_cast<char>(area.size() & 0xFF));
  frame.append(area);
  frame.append(static_cast<char>(kEtx));
  frame.append(static_cast<char>(crc >> 8));
  frame.append(static_cast<char>(crc & 0xFF));
  return frame;
}

bool ParseSmartPayItems(const QByteArray& AArea, TSmartPayTags& AItems, QString& AError) {
  AItems.clear();
  AError.clear();
  if (AArea.isEmpty()) {
    AError = QStringLiteral("Output data is empty");
    return false;
  }
  qsizetype at = 0;
  while (AArea.size() - at >= 3) {
    const auto tag = static_cast<std::uint16_t>((static_cast<std::uint8_t>(AArea[at]) << 8) |
                                                static_cast<std::uint8_t>(AArea[at + 1]));
    const int length = static_cast<std::uint8_t>(AArea[at + 2]);
    at += 3;
    if (AArea.size() - at < length) {
      AItems.clear();
      AError = Text("Tag %1: lungime %2 peste sfârșitul datelor").arg(TagHex(tag)).arg(length);
      return false;
    }
    AItems.push_back({tag, AArea.mid(at, length)});
    at += length;
  }
  return true;
}

QString SmartPayResultText(int ACode) {
  switch (ACode) {
    case 0:
      return QStringLiteral("Succes");
    case 1:
      return QStringLiteral("Generic Error");
    case 2:
      return QStringLiteral("Communication to Cards Host error");
    case 3:
      return QStringLiteral("Out of range(transaction missing in current batch)");
    case 4:
      return QStringLiteral("Invalid input parameters");
    case 5:
      return QStringLiteral("Invalid POS terminal parameters");
    case 6:
      return QStringLiteral("Missing PIN encryption key");
    case 7:
      return QStringLiteral("Cash back service allowed");
    case 8:
      return QStringLiteral("Cash back service not allowed");
    case 9:
      return QStringLiteral("Cancel key pressed (cancel by user)");
    default:
      return QStringLiteral("0xA100: out of range value:") + QString::number(ACode);
  }
}

bool IsApprovedResponse(const QString& ACode) {
  return ACode == QLatin1String("00") || ACode == QLatin1String("Y1") ||
         ACode == QLatin1String("Y3");
}

// ---------------------------------------------------------------------------
// The device
// ---------------------------------------------------------------------------

TSmartPayDevice::TSmartPayDevice(const TBankPosTerminalConfig& AConfig,
                                 std::shared_ptr<IBankPosChannel> AChannel)
    : TBankPosDevice(AConfig, std::move(AChannel)) {}

bool TSmartPayDevice::ReadByteOrPending(std::uint32_t ATimeoutMs, std::uint8_t& AByte) {
  if (FPending >= 0) {
    AByte = static_cast<std::uint8_t>(FPending);
    FPending = -1;
    return true;
  }
  return TryReadByte(ATimeoutMs, AByte);
}

bool TSmartPayDevice::SendItems(const TSmartPayTags& AItems, QString& AError, bool& AFrameOut) {
  AFrameOut = false;
  if (!EnquireReady(kTries, FPreCheckTimeoutMs, true, AError)) return false;
  const QByteArray frame = BuildSmartPayFrame(AItems);
  FPending = -1;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    ClearInput();
    SendBytes(frame);
    // Written whole: the terminal may act on it from here on.
    AFrameOut = true;
    std::uint8_t byte = 0;
    if (!TryReadByte(FAckTimeoutMs, byte)) return true;
    if (byte == kAck) return true;
    if (byte != kNak) {
      // An answer that starts at once, without an acknowledgement.
      FPending = byte;
      return true;
    }
    AFrameOut = false;
    Log(Text("SmartPay: NAK la comandă (%1/%2)").arg(attempt).arg(kTries), 1);
  }
  SendByte(kEot);
  AError = QStringLiteral("POS-ul a refuzat comanda (NAK de 3 ori).");
  return false;
}

bool TSmartPayDevice::ReceiveFrame(std::uint32_t ATimeoutMs, QString& AError) {
  AError.clear();
  FLastTags.clear();
  const auto start = TClock::now();
  int badFrames = 0;
  while (MsSince(start) <= ATimeoutMs) {
    std::uint8_t byte = 0;
    if (!ReadByteOrPending(FPollTimeoutMs, byte) || byte != kStx) continue;

    QByteArray frame(1, static_cast<char>(kStx));
    const std::uint8_t high = ExpectByte(QStringLiteral("lungimii"));
    const std::uint8_t low = ExpectByte(QStringLiteral("lungimii"));
    frame.append(static_cast<char>(high));
    frame.append(static_cast<char>(low));
    const int length = (high << 8) | low;
    QByteArray area;
    area.reserve(length);
    for (int i = 0; i < length; ++i) {
      const std::uint8_t b = ExpectByte(QStringLiteral("datelor"));
      area.append(static_cast<char>(b));
    }
    frame.append(area);
    const std::uint8_t etx = ExpectByte(QStringLiteral("ETX"));
    const std::uint8_t crc1 = ExpectByte(QStringLiteral("CRC"));
    const std::uint8_t crc2 = ExpectByte(QStringLiteral("CRC"));
    frame.append(static_cast<char>(etx));
    frame.append(static_cast<char>(crc1));
    frame.append(static_cast<char>(crc2));
    LogBytes(QStringLiteral("<<"), frame);

    const std::uint16_t crc = SmartPayCrc(area);
    const bool lowFirst = crc == static_cast<std::uint16_t>(crc1 | (crc2 << 8));
    const bool highFirst = crc == static_cast<std::uint16_t>((crc1 << 8) | crc2);
    if (etx == kEtx && (lowFirst || highFirst)) {
      if (!lowFirst) Log(QStringLiteral("SmartPay: CRC primit big endian"), 0);
      SendByte(kAck);
      TSmartPayTags items;
      if (!ParseSmartPayItems(area, items, AError)) return false;
      FLastTags = std::move(items);
      return true;
    }

    AError =
        etx != kEtx ? QStringLiteral("ETX Expected but not found.") : QStringLiteral("CRC Error");
    ++badFrames;
    if (badFrames >= kTries) {
      SendByte(kEot);
      return false;
    }
    Log(QStringLiteral("SmartPay: %1, NAK (%2/%3)").arg(AError).arg(badFrames).arg(kTries), 1);
    ClearInput();
    SendByte(kNak);
  }
  AError = QStringLiteral("TimeOut: ") + QString::number(ATimeoutMs);
  return false;
}

bool TSmartPayDevice::FindItem(std::uint16_t ATag, QByteArray& AData) const {
  for (const TSmartPayTag& item : FLastTags)
    if (item.Tag == ATag) {
      AData = item.Data;
      return true;
    }
  AData.clear();
  return false;
}

QString TSmartPayDevice::DescribeItems(const std::vector<TSmartPayTagDef>& ATable) const {
  QStringList lines;
  for (const TSmartPayTagDef& row : ATable) {
    QByteArray data;
    if (!FindItem(row.Tag, data)) continue;
    QString value;
    if (row.Tag == kTagAnswer) {
      if (!data.isEmpty()) value = SmartPayResultText(static_cast<std::uint8_t>(data[0]));
    } else if (row.Format == stfAscii) {
      value = BytesToText(data);
    } else if (!data.isEmpty()) {
      value = QString::number(static_cast<std::uint8_t>(data[0]));
    }
    lines << row.Name + QStringLiteral(": ") + value;
  }
  for (const TSmartPayTag& item : FLastTags) {
    bool known = false;
    for (const TSmartPayTagDef& row : ATable) known = known || row.Tag == item.Tag;
    if (!known)
      Log(QStringLiteral("SmartPay: tag necunoscut %1 = %2")
              .arg(TagHex(item.Tag), BytesToHex(item.Data)),
          0);
  }
  return TrimLow(lines.join(QLatin1Char('\n')));
}

bool TSmartPayDevice::DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) {
  const TSmartPayTags request = {
      {kTagOperation, QByteArray(1, static_cast<char>(kOperationSale))},
      {kTagAmount, AsciiBytes(ZeroPad(12, AAmount))},
      {kTagCurrencyName, AsciiItem("RON")},
      {kTagCurrencyCode, AsciiItem("946")},
  };
  QString error;
  // SaleSent follows the frame: set once it is written whole, taken back
  // by a NAK. A failure of the line while the acknowledgement is awaited
  // therefore leaves the outcome unknown.
  if (!SendItems(request, error, AResult.SaleSent)) {
    AResult.ErrorMessage = error;
    return false;
  }
  AResult.SaleSent = true;

  if (!ReceiveFrame(FAnswerTimeoutMs, error)) {
    AResult.ErrorMessage = error;
    return false;
  }

  AResult.TextOutput = DescribeItems(SmartPaySaleTags());
  const auto field = [&](std::uint16_t ATag, QString& AField) {
    QByteArray data;
    if (FindItem(ATag, data)) AField = TrimLow(BytesToText(data));
  };
  field(kTagTerminalId, AResult.TerminalId);
  field(kTagResponseCode, AResult.ResponseCode);
  field(kTagRrn, AResult.RRN);
  field(kTagAuthCode, AResult.AuthCode);
  field(kTagPan, AResult.CardNumber);
  AResult.CardNumber = MaskCardNumbers(AResult.CardNumber);
  field(kTagMerchantId, AResult.MerchantId);
  field(kTagStan, AResult.TransactionNo);
  field(kTagBatch, AResult.BatchNo);
  field(kTagAppLabel, AResult.CardType);

  QByteArray data;
  if (FindItem(kTagPaymentDate, data)) {
    const QString date = TrimLow(BytesToText(data));
    if (date.size() == 14) {
      AResult.TxDate = FormatTerminalDate(date.mid(0, 4), date.mid(4, 2), date.mid(6, 2));
      AResult.TxTime = FormatTerminalTime(date.mid(8, 2), date.mid(10, 2), date.mid(12, 2));
    }
  }

  QByteArray answer;
  if (!FindItem(kTagAnswer, answer) || answer.isEmpty()) {
    AResult.ErrorMessage = QStringLiteral("Tag: 0xA100 was not set");
    return false;
  }
  AResult.FinalAnswer = true;

  QByteArray hostText;
  const bool hasHostText = FindItem(kTagResponseText, hostText);
  const int code = static_cast<std::uint8_t>(answer[0]);
  if (code != 0) {
    AResult.ErrorMessage = SmartPayResultText(code);
    if (hasHostText) AResult.ErrorMessage += QLatin1Char(' ') + BytesToText(hostText);
    return false;
  }
  QByteArray response;
  if (!FindItem(kTagResponseCode, response)) return true;
  const QString responseCode = TrimLow(BytesToText(response));
  if (IsApprovedResponse(responseCode)) return true;
  AResult.ErrorMessage = Text("Respins de bancă, cod ") + responseCode;
  if (hasHostText) AResult.ErrorMessage += QStringLiteral(": ") + TrimLow(BytesToText(hostText));
  return false;
}
