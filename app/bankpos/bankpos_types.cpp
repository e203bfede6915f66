#include "app/bankpos/bankpos_types.h"

#include "app/foundation/u_com_helpers.h"

#include <QStringList>

#include <limits>

namespace {

TBankPosParamDef Def(const char* AName, const char* AShortName, const char* ACaption,
                     const char* ADefault, TBankPosParamKind AKind, bool ARequired) {
  return TBankPosParamDef{Text(AName), Text(AShortName), Text(ACaption), Text(ADefault), AKind,
                          ARequired};
}

bool SameName(const QString& A, const QString& B) {
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

// A decimal integer with an optional sign, within the range of int.
bool ParseInt(const QString& AText, int& AValue) {
  qsizetype i = 0;
  bool negative = false;
  if (i < AText.size() && (AText[i] == QLatin1Char('-') || AText[i] == QLatin1Char('+'))) {
    negative = AText[i] == QLatin1Char('-');
    ++i;
  }
  if (i >= AText.size()) return false;
  std::int64_t value = 0;
  for (; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    value = value * 10 + (c.unicode() - u'0');
    if (value > std::int64_t{std::numeric_limits<int>::max()} + 1) return false;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return false;
  AValue = static_cast<int>(value);
  return true;
}

// The digits of a number without its leading zeros ("0" for zeros only), so
// a value of any length reads as the integer it is.
QString WithoutLeadingZeros(const QString& ADigits) {
  qsizetype i = 0;
  while (i + 1 < ADigits.size() && ADigits[i] == QLatin1Char('0')) ++i;
  return ADigits.mid(i);
}

QString TwoDigits(const QString& ADigits) {
  const QString value = WithoutLeadingZeros(ADigits);
  return value.size() >= 2 ? value : QString(2 - value.size(), QLatin1Char('0')) + value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

std::vector<TBankPosParamDef> SerialParamDefs(const QString& ABaudDefault) {
  std::vector<TBankPosParamDef> defs = {
      Def("COM", "COM", "Port COM", "", bpkComPort, true),
      Def("BaudRate", "Baud", "Viteză", "", bpkBaudRate, true),
  };
  defs[1].DefaultValue = ABaudDefault;
  return defs;
}

std::vector<TBankPosProtocolInfo> BankPosProtocols() {
  const QString slow = QStringLiteral("9600");
  return {
      {bppIngenicoSmartPay, Text("Ingenico - SmartPay"), true,
       SerialParamDefs(QStringLiteral("115200"))},
      {bppVivaPosApi,
       Text("Viva wallet - POS API"),
       false,
       {
           Def("VivaPOSMerchantID", "Merch. ID", "POS API - Merchant ID", "", bpkText, true),
           Def("VivaTerminalID", "Term. ID", "Terminal ID", "", bpkText, true),
           Def("CurrencyCode", "Monedă", "Cod monedă (978 ca în VornakCard; 946 = RON)", "978",
               bpkText, true),
           Def("Demo", "Demo", "Mediu demo Viva", "0", bpkBoolean, false),
       }},
      {bppVivaEcr,
       Text("Viva wallet - ECR POS (PAX)"),
       false,
       {
           Def("TerminalIP", "IP", "IP terminal", "", bpkText, true),
           Def("TerminalPort", "Port", "Port TCP", "8080", bpkText, true),
           Def("StoreID", "Store ID", "Store ID", "", bpkText, true),
           Def("Demo", "Demo", "Mediu demo Viva", "0", bpkBoolean, false),
       }},
      {bppVerifonePrintec, Text("Verifone - Printec"), true, SerialParamDefs(slow)},
      {bppIngenicoAsseco, Text("Ingenico - Asseco"), true, SerialParamDefs(slow)},
      {bppNewlandMol, Text("Newland - MOL - Hypercom"), true, SerialParamDefs(slow)},
  };
}

bool BankPosProtocolInfo(TBankPosProtocol AProtocol, TBankPosProtocolInfo& AInfo) {
  for (TBankPosProtocolInfo& row : BankPosProtocols()) {
    if (row.Protocol == AProtocol) {
      AInfo = std::move(row);
      return true;
    }
  }
  AInfo = TBankPosProtocolInfo{};
  return false;
}

QString BankPosProtocolName(TBankPosProtocol AProtocol) {
  TBankPosProtocolInfo info;
  if (BankPosProtocolInfo(AProtocol, info)) return info.DisplayName;
  return QStringLiteral("Protocol necunoscut (%1)").arg(static_cast<int>(AProtocol));
}

TBankPosProtocol BankPosProtocolFromInt(int AValue) {
  return AValue >= bppNone && AValue <= bppNewlandMol ? static_cast<TBankPosProtocol>(AValue)
                                                       : bppNone;
}

std::vector<TBankPosBank> BankPosBanks() {
  return {
      {1, Text("Banca Transilvania"), {bppIngenicoSmartPay, bppVerifonePrintec, bppNewlandMol}},
      {2, Text("Viva wallet"), {bppVivaPosApi, bppVivaEcr}},
      {3, Text("Raiffeisen Bank"), {bppVerifonePrintec}},
      {4, Text("OTP Bank"), {bppVerifonePrintec}},
      {5, Text("UniCredit"), {bppVerifonePrintec, bppNewlandMol}},
      {6, Text("BRD"), {bppIngenicoSmartPay, bppIngenicoAsseco, bppNewlandMol}},
      {7, Text("Alpha Bank"), {bppVerifonePrintec}},
      {8, Text("ING Bank"), {bppIngenicoAsseco}},
      {9, Text("CEC"), {bppNewlandMol}},
      {10, Text("Libra"), {bppNewlandMol}},
      {11, Text("Patria Bank"), {bppVerifonePrintec}},
      {12, Text("Garanti"), {bppVerifonePrintec}},
  };
}

QString BankPosBankName(int ABankId) {
  for (const TBankPosBank& bank : BankPosBanks())
    if (bank.Id == ABankId) return bank.DisplayName;
  return Text("Bancă necunoscută (%1)").arg(ABankId);
}

QString DefaultBaudRate(int ABankId, TBankPosProtocol AProtocol) {
  if (ABankId == 12 && AProtocol == bppVerifonePrintec) return QStringLiteral("19200");
  TBankPosProtocolInfo info;
  if (!BankPosProtocolInfo(AProtocol, info)) return QString();
  for (const TBankPosParamDef& def : info.Params)
    if (def.Kind == bpkBaudRate) return def.DefaultValue;
  return QString();
}

// ---------------------------------------------------------------------------
// Parameters and configuration
// ---------------------------------------------------------------------------

const QString* TBankPosParams::Find(const QString& AName) const {
  for (const auto& item : FItems)
    if (SameName(item.first, AName)) return &item.second;
  return nullptr;
}

void TBankPosParams::Set(const QString& AName, const QString& AValue) {
  for (auto& item : FItems) {
    if (SameName(item.first, AName)) {
      item.second = AValue;
      return;
    }
  }
  FItems.emplace_back(AName, AValue);
}

bool TBankPosParams::Remove(const QString& AName) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if (SameName(it->first, AName)) {
      FItems.erase(it);
      return true;
    }
  }
  return false;
}

void TBankPosTerminalConfig::Assign(const TBankPosTerminalConfig& ASource) {
  if (&ASource == this) return;
  Id = ASource.Id;
  Name = ASource.Name;
  BankId = ASource.BankId;
  Protocol = ASource.Protocol;
  Params = ASource.Params;
}

QString TBankPosTerminalConfig::Param(const QString& AName) const {
  if (const QString* stored = Params.Find(AName)) return *stored;
  if (SameName(AName, QStringLiteral("BaudRate"))) return DefaultBaudRate(BankId, Protocol);
  TBankPosProtocolInfo info;
  if (BankPosProtocolInfo(Protocol, info))
    for (const TBankPosParamDef& def : info.Params)
      if (SameName(def.Name, AName)) return def.DefaultValue;
  return QString();
}

void TBankPosTerminalConfig::SetParam(const QString& AName, const QString& AValue) {
  Params.Set(AName, TrimLow(AValue));
}

int TBankPosTerminalConfig::ParamInt(const QString& AName, int ADefault) const {
  int value = 0;
  return ParseInt(Param(AName), value) ? value : ADefault;
}

QString TBankPosTerminalConfig::DisplayName() const {
  const QString name = TrimLow(Name);
  if (!name.isEmpty()) return name;
  return BankPosBankName(BankId) + QLatin1Char(' ') + BankPosProtocolName(Protocol);
}

QString TBankPosTerminalConfig::ParamsAsText() const {
  TBankPosProtocolInfo info;
  if (!BankPosProtocolInfo(Protocol, info)) return QString();
  QStringList lines;
  for (const TBankPosParamDef& def : info.Params) {
    if (def.Kind == bpkSecret) continue;
    const QString value = Param(def.Name);
    if (def.Kind == bpkBoolean) {
      if (value == QLatin1String("1")) lines << def.ShortName;
      continue;
    }
    lines << def.ShortName + QStringLiteral(": ") +
                 (value.size() > 24 ? value.left(21) + QStringLiteral("...") : value);
  }
  return TrimLow(lines.join(QStringLiteral("\r\n")));
}

bool TBankPosTerminalConfig::Validate(QString& AErrorMessage) const {
  AErrorMessage.clear();
  TBankPosProtocolInfo info;
  if (!BankPosProtocolInfo(Protocol, info)) {
    AErrorMessage = Text("Alegeți protocolul terminalului.");
    return false;
  }
  for (const TBankPosParamDef& def : info.Params) {
    const QString value = TrimLow(Param(def.Name));
    if (def.Required && value.isEmpty()) {
      AErrorMessage = Text("Completați „%1”.").arg(def.Caption);
      return false;
    }
    int speed = 0;
    if (def.Kind == bpkBaudRate && !(ParseInt(value, speed) && speed > 0)) {
      AErrorMessage = Text("Viteza „%1” nu este validă.").arg(value);
      return false;
    }
  }
  int port = 0;
  if (Protocol == bppVivaEcr &&
      !(ParseInt(Param(QStringLiteral("TerminalPort")), port) && port > 0)) {
    AErrorMessage = Text("Portul TCP nu este valid.");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Sale result
// ---------------------------------------------------------------------------

void ClearSaleResult(TBankPosSaleResult& AResult) { AResult = TBankPosSaleResult{}; }

int SaleResultOutcome(const TBankPosSaleResult& AResult) {
  if (AResult.Approved) return 1;
  if (AResult.SaleSent && !AResult.FinalAnswer) return -1;
  return 0;
}

EBankPosError::EBankPosError(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage) {}

// ---------------------------------------------------------------------------
// Card, byte and text helpers
// ---------------------------------------------------------------------------

bool LuhnValid(const QString& AText, int AStart, int ACount) {
  int sum = 0;
  bool doubled = false;
  for (int i = AStart - 1 + ACount - 1; i >= AStart - 1; --i) {
    int digit = AText.at(i).unicode() - u'0';
    if (doubled) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

QString MaskCardNumbers(const QString& AText) {
  QString text = AText;
  const auto isDigit = [&](qsizetype i) {
    return text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9');
  };
  qsizetype i = 0;
  while (i < text.size()) {
    if (!isDigit(i)) {
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && isDigit(end)) ++end;
    const qsizetype length = end - i;
    if (length >= 13 && length <= 19 &&
        LuhnValid(text, static_cast<int>(i) + 1, static_cast<int>(length)))
      for (qsizetype k = i + 6; k < end - 4; ++k) text[k] = QLatin1Char('X');
    i = end;
  }
  return text;
}

QString BytesToHex(const QByteArray& AData) {
  return QString::fromLatin1(AData.toHex(' ').toUpper());
}

QByteArray AsciiBytes(const QString& AText) {
  QByteArray bytes;
  bytes.reserve(AText.size());
  for (const QChar c : AText)
    bytes.append(c.unicode() > 255 ? '?' : static_cast<char>(c.unicode()));
  return bytes;
}

QString BytesToText(const QByteArray& AData) { return QString::fromLatin1(AData); }

QString ZeroPad(int AWidth, std::int64_t AValue) {
  QString text = QString::number(AValue);
  if (text.size() < AWidth) text.prepend(QString(AWidth - text.size(), QLatin1Char('0')));
  return text;
}

bool IsDigits(const QString& AText) {
  if (AText.isEmpty()) return false;
  for (const QChar c : AText)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Formatting
// ---------------------------------------------------------------------------

QString FormatAmountLei(std::int64_t AAmount) {
  // The magnitude as unsigned, so the lowest Int64 has one too.
  const bool negative = AAmount < 0;
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(AAmount)
               : static_cast<std::uint64_t>(AAmount);
  const QString text = QStringLiteral("%1,%2 lei")
                           .arg(magnitude / 100)
                           .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
  return negative ? QStringLiteral("-") + text : text;
}

QString FormatTerminalDate(const QString& AYear, const QString& AMonth, const QString& ADay) {
  if (!IsDigits(AYear) || !IsDigits(AMonth) || !IsDigits(ADay)) return QString();
  const QString year = AYear.size() == 2 ? QStringLiteral("20") + AYear : AYear;
  return TwoDigits(ADay) + QLatin1Char('.') + TwoDigits(AMonth) + QLatin1Char('.') + year;
}

QString FormatTerminalTime(const QString& AHour, const QString& AMinute, const QString& ASecond) {
  if (!IsDigits(AHour) || !IsDigits(AMinute) || !IsDigits(ASecond)) return QString();
  return TwoDigits(AHour) + QLatin1Char(':') + TwoDigits(AMinute) + QLatin1Char(':') +
         TwoDigits(ASecond);
}
