#include "app/services/http_api/u_vornak_api_receipt.h"

#include "app/foundation/u_com_helpers.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

constexpr std::int64_t kIntegerLimit = 1000000000000000;  // 10^15
const QString kTemplate = QStringLiteral(",1,______,_,__;");

QString Line(char ALetter, const QString& AFields) { return QLatin1Char(ALetter) + kTemplate + AFields; }

// The member, or null when it is missing.
const TApiJson* Member(const TApiJson& AObject, const char* AName) {
  if (!AObject.is_object()) return nullptr;
  const auto found = AObject.find(AName);
  return found == AObject.end() ? nullptr : &*found;
}

// AValue / ADivisor with ADecimals digits after ".", exactly.
QString FixedText(std::int64_t AValue, std::int64_t ADivisor, int ADecimals) {
  const bool negative = AValue < 0;
  // Values are below 10^15 in magnitude, so the negation cannot overflow.
  const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-(AValue + 1)) + 1
                                           : static_cast<std::uint64_t>(AValue);
  const std::uint64_t divisor = static_cast<std::uint64_t>(ADivisor);
  return QStringLiteral("%1%2.%3")
      .arg(negative ? QStringLiteral("-") : QString())
      .arg(magnitude / divisor)
      .arg(magnitude % divisor, ADecimals, 10, QLatin1Char('0'));
}

bool WithinLimit(double AValue) {
  return std::isfinite(AValue) && std::trunc(AValue) == AValue &&
         std::fabs(AValue) < static_cast<double>(kIntegerLimit);
}

// A decimal number in C form ("." as separator, an optional sign, an
// optional exponent); false for anything else.
bool ReadNumberText(const std::string& AText, std::int64_t& AValue) {
  if (AText.empty()) return false;
  std::size_t start = AText[0] == '+' ? 1 : 0;
  if (start == 1 && (AText.size() == 1 || AText[1] == '-')) return false;
  const char* first = AText.data() + start;
  const char* last = AText.data() + AText.size();
  std::int64_t whole = 0;
  const auto integer = std::from_chars(first, last, whole);
  if (integer.ec == std::errc() && integer.ptr == last) {
    if (whole <= -kIntegerLimit || whole >= kIntegerLimit) return false;
    AValue = whole;
    return true;
  }
  double number = 0;
  const auto real = std::from_chars(first, last, number, std::chars_format::general);
  if (real.ec != std::errc() || real.ptr != last || !WithinLimit(number)) return false;
  AValue = static_cast<std::int64_t>(number);
  return true;
}

bool IntegerOf(const TApiJson& AValue, std::int64_t& AResult) {
  switch (AValue.type()) {
    case TApiJson::value_t::number_integer: {
      const std::int64_t v = AValue.get<std::int64_t>();
      if (v <= -kIntegerLimit || v >= kIntegerLimit) return false;
      AResult = v;
      return true;
    }
    case TApiJson::value_t::number_unsigned: {
      const std::uint64_t v = AValue.get<std::uint64_t>();
      if (v >= static_cast<std::uint64_t>(kIntegerLimit)) return false;
      AResult = static_cast<std::int64_t>(v);
      return true;
    }
    case TApiJson::value_t::number_float: {
      const double v = AValue.get<double>();
      if (!WithinLimit(v)) return false;
      AResult = static_cast<std::int64_t>(v);
      return true;
    }
    case TApiJson::value_t::string:
      return ReadNumberText(TrimLow(QString::fromStdString(AValue.get_ref<const std::string&>()))
                                .toStdString(),
                            AResult);
    default:
      return false;
  }
}

// A whole number in decimal text (an optional sign); false for anything else.
bool ReadPlainInteger(const QString& AText, int& AValue) {
  if (AText.isEmpty()) return false;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText.at(i);
    if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'))))
      return false;
  }
  bool ok = false;
  AValue = AText.toInt(&ok);
  return ok;
}

// "1" to "5" for A to E (either case), or a group 1 to 7 in decimal.
bool VatGroup(const QString& AText, QString& AGroup) {
  if (AText.size() == 1) {
    const char c = static_cast<char>(AText.at(0).toUpper().unicode());
    if (c >= 'A' && c <= 'E') {
      AGroup = QString::number(c - 'A' + 1);
      return true;
    }
  }
  int group = 0;
  if (!ReadPlainInteger(AText, group) || group < 1 || group > 7) return false;
  AGroup = QString::number(group);
  return true;
}

bool PaymentCode(const QString& AType, int& ACode) {
  static const std::pair<const char*, int> kNames[] = {
      {"cash", 0},        {"card", 1},        {"credit", 2}, {"meal_ticket", 3},
      {"gift_ticket", 4}, {"voucher", 5},     {"modern", 6}, {"other", 8},
  };
  if (AType.isEmpty()) {
    ACode = 0;
    return true;
  }
  for (const auto& [name, code] : kNames) {
    if (AType == QLatin1String(name)) {
      ACode = code;
      return true;
    }
  }
  int code = 0;
  if (!ReadPlainInteger(AType, code) || code < 0 || code > 9) return false;
  ACode = code;
  return true;
}

// The "P" lines of "texts" in AOwner.
bool AddTexts(const TApiJson& AOwner, QStringList& ALines, QString& AError) {
  const TApiJson* texts = Member(AOwner, "texts");
  if (!texts) return true;
  if (!texts->is_array()) {
    AError = QStringLiteral("texts must be an array of strings");
    return false;
  }
  int index = 0;
  for (const TApiJson& element : *texts) {
    if (!element.is_string()) {
      AError = QStringLiteral("texts[%1] must be a string").arg(index);
      return false;
    }
    const QString text = CleanText(QString::fromStdString(element.get_ref<const std::string&>()));
    if (!text.isEmpty()) ALines.append(Line('P', text + QStringLiteral(";;;;;")));
    ++index;
  }
  return true;
}

// The "S" line of one item and, with a discount, its "C" line.
bool AddItem(const TApiJson& AItem, int AIndex, QStringList& ALines, QString& AError) {
  const QString prefix = QStringLiteral("items[%1]: ").arg(AIndex);
  const auto refuse = [&](const QString& AText) {
    AError = prefix + AText;
    return false;
  };
  const QString name = CleanText(GetText(AItem, "name"));
  if (name.isEmpty()) return refuse(QStringLiteral("name is required"));
  std::int64_t price = 0;
  if (!TryGetInteger(AItem, "price", price) || price < 0)
    return refuse(QStringLiteral("price must be an integer >= 0, in bani (250 = 2.50 lei)"));
  std::int64_t quantity = 1000;
  if (Member(AItem, "quantity") && (!TryGetInteger(AItem, "quantity", quantity) || quantity == 0))
    return refuse(
        QStringLiteral("quantity must be a non-zero integer, in thousandths (1000 = 1 unit)"));
  QString group;
  if (!VatGroup(GetText(AItem, "vat"), group))
    return refuse(QStringLiteral("vat must be A..E or 1..7"));
  const QString department = CleanText(GetText(AItem, "department"));
  const QString unit = CleanText(GetText(AItem, "unit"));
  const QString sale = Line('S', QStringLiteral("%1;%2;%3;%4;1;%5;0;0;%6")
                                     .arg(name, MoneyText(price), QuantityText(quantity),
                                          department, group, unit));

  const TApiJson* discount = Member(AItem, "discount");
  if (!discount || discount->is_null()) {
    ALines.append(sale);
    return true;
  }
  if (!discount->is_object()) return refuse(QStringLiteral("discount must be an object"));
  const TApiJson* surchargeMember = Member(*discount, "surcharge");
  const bool surcharge = surchargeMember && surchargeMember->is_boolean() && surchargeMember->get<bool>();
  const QString type = GetText(*discount, "type").toLower();
  std::int64_t value = 0;
  QString kind;
  if (type == QLatin1String("percent")) {
    if (!TryGetInteger(*discount, "value", value) || value < 1 || value > 9999)
      return refuse(QStringLiteral(
          "discount.value must be an integer 1..9999, in hundredths of a percent (1000 = 10%)"));
    kind = surcharge ? QStringLiteral("0") : QStringLiteral("1");
  } else if (type == QLatin1String("value")) {
    if (!TryGetInteger(*discount, "value", value) || value <= 0)
      return refuse(QStringLiteral("discount.value must be an integer > 0, in bani (50 = 0.50 lei)"));
    kind = surcharge ? QStringLiteral("2") : QStringLiteral("3");
  } else {
    return refuse(QStringLiteral("discount.type must be percent or value"));
  }
  ALines.append(sale);
  ALines.append(Line('C', kind + QLatin1Char(';') + PercentText(value) + QStringLiteral(";;;;")));
  return true;
}

bool AddPayments(const TApiJson& AReceipt, QStringList& ALines, QString& AError) {
  const TApiJson* payments = Member(AReceipt, "payments");
  if (!payments || payments->is_null() || (payments->is_array() && payments->empty())) {
    ALines.append(Line('T', QStringLiteral("0;0;;;;")));
    return true;
  }
  if (!payments->is_array()) {
    AError = QStringLiteral("receipt.payments must be an array");
    return false;
  }
  int index = 0;
  for (const TApiJson& payment : *payments) {
    if (!payment.is_object()) {
      AError = QStringLiteral("payments[%1] must be an object").arg(index);
      return false;
    }
    int code = 0;
    if (!PaymentCode(GetText(payment, "type").toLower(), code)) {
      AError = QStringLiteral(
                   "payments[%1]: type must be cash, card, credit, meal_ticket, gift_ticket, "
                   "voucher, modern, other or a payment code 0..9")
                   .arg(index);
      return false;
    }
    std::int64_t amount = 0;
    if (!TryGetInteger(payment, "amount", amount) || amount <= 0) {
      AError = QStringLiteral("payments[%1]: amount must be an integer > 0, in bani (250 = 2.50 lei)")
                   .arg(index);
      return false;
    }
    ALines.append(Line('T', QStringLiteral("%1;%2;;;;").arg(code).arg(MoneyText(amount))));
    ++index;
  }
  return true;
}

bool Convert(const TApiJson& ARequest, QStringList& ALines, QString& AError) {
  if (const TApiJson* nonfiscal = Member(ARequest, "nonfiscal")) {
    if (Member(ARequest, "receipt")) {
      AError = QStringLiteral("Use either receipt or nonfiscal, not both");
      return false;
    }
    if (!nonfiscal->is_object()) {
      AError = QStringLiteral("nonfiscal must be an object");
      return false;
    }
    if (!AddTexts(*nonfiscal, ALines, AError)) return false;
    if (ALines.isEmpty()) {
      AError = QStringLiteral("nonfiscal.texts must contain at least one non-empty text");
      return false;
    }
    return true;
  }
  const TApiJson* receipt = Member(ARequest, "receipt");
  if (!receipt || !receipt->is_object()) {
    AError = QStringLiteral("Missing or invalid field: receipt (or nonfiscal). Expected JSON object.");
    return false;
  }
  const QString cif = CleanText(GetText(*receipt, "client_cif"));
  if (!cif.isEmpty()) ALines.append(Line('K', cif + QLatin1Char(';')));
  if (!AddTexts(*receipt, ALines, AError)) return false;
  const TApiJson* items = Member(*receipt, "items");
  if (!items || !items->is_array() || items->empty()) {
    AError = QStringLiteral("receipt.items must be a non-empty array");
    return false;
  }
  int index = 0;
  for (const TApiJson& item : *items) {
    if (!item.is_object()) {
      AError = QStringLiteral("items[%1] must be an object").arg(index);
      return false;
    }
    if (!AddItem(item, index, ALines, AError)) return false;
    ++index;
  }
  return AddPayments(*receipt, ALines, AError);
}

}  // namespace

QString GetText(const TApiJson& AObject, const char* AName) {
  const TApiJson* member = Member(AObject, AName);
  if (!member) return QString();
  switch (member->type()) {
    case TApiJson::value_t::string:
      return TrimLow(QString::fromStdString(member->get_ref<const std::string&>()));
    case TApiJson::value_t::boolean:
    case TApiJson::value_t::number_integer:
    case TApiJson::value_t::number_unsigned:
    case TApiJson::value_t::number_float:
      return QString::fromStdString(ApiJsonText(*member));
    default:
      return QString();
  }
}

QString CleanText(const QString& AText) {
  QString text = AText;
  text.replace(QLatin1Char(';'), QLatin1Char(','));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return TrimLow(text);
}

bool TryGetInteger(const TApiJson& AObject, const char* AName, std::int64_t& AValue) {
  const TApiJson* member = Member(AObject, AName);
  std::int64_t value = 0;
  if (!member || !IntegerOf(*member, value)) return false;
  AValue = value;
  return true;
}

QString MoneyText(std::int64_t ABani) { return FixedText(ABani, 100, 2); }
QString QuantityText(std::int64_t AThousandths) { return FixedText(AThousandths, 1000, 3); }
QString PercentText(std::int64_t AHundredths) { return FixedText(AHundredths, 100, 2); }

bool ConvertApiReceipt(const TApiJson& ARequest, QStringList& ALines, QString& AError) {
  ALines.clear();
  AError.clear();
  QStringList lines;
  if (!Convert(ARequest, lines, AError)) return false;
  ALines = lines;
  return true;
}
