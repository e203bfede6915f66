#include "app/devices/datecs/datecs_receipt_processor.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/devices/datecs/datecs_error_codes.h"
#include "app/foundation/receipt_dialogue_rule.h"
#include "app/foundation/fiscal_fiscalqr.h"
#include "app/foundation/fiscal_qr_statistics.h"
#include "app/foundation/fiscal_receipt_validator.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "platform/program_folder.h"

namespace {

const QString kTabMarker = QStringLiteral(R"([\t])");
const QString kDiscountMarker = QStringLiteral("|C,1,______,_,__");
// A discount attached to its sale, and as the source line shows it.
const QString kAttachedDiscount = QStringLiteral(";|C,1,");
const QString kDiscountOnItsLine = QStringLiteral("\r\nC,1,");
const QString kPaperOut = QStringLiteral("Lipsa hartie. Inlocuiți rola și apăsați tasta C.");
const QString kDatecsQrSubject = QStringLiteral("QR Datecs");
const QString kProcessSubject = QStringLiteral("ProcessReceiptFile");
// The attempt's own receipt no longer open before the program closed or
// voided it, and a receipt open that the program did not open.
const QString kNothingMoreSent = QStringLiteral("Din fisier nu s-a mai trimis nimic.");
const QString kGoneAtTill = ReceiptTakenAtTillMessage(ReceiptGoneAtTillReason(), kNothingMoreSent);
const QString kNotTheAttempts = ReceiptTakenAtTillMessage(ReceiptNotTheAttemptsReason(), kNothingMoreSent);
// The file's last command cancelled its own receipt.
const QString kCancelledByTheFile = CancelledByTheFileText();
const QString kOpenAtTheTill =
    ReceiptTakenAtTillMessage(ReceiptOpenAtTillReason(), QStringLiteral("Bonul fisierului se trimite dupa inchiderea lui."));
constexpr double kInactiveRate = 100.02;

// Two VAT rates within 0.001 of each other, 0.001 itself included; the slack
// takes in the binary error of decimal rates (19.001 - 19 is a little above
// 0.001 as a double).
bool SameRate(double A, double B) { return std::fabs(A - B) <= 0.001 + 1e-9; }

// The commands a fiscal receipt accepts while it is open.
bool AllowedInOpenReceipt(int ACommand) {
  switch (ACommand) {
    case 33: case 35: case 47: case 49: case 51: case 53: case 54: case 56: case 60: case 76: case 80: case 84:
      return true;
    default:
      return false;
  }
}

// A text put into one parameter of a command line: a TAB, or the four
// characters that stand for one, would split the line there and move every
// later parameter, so each becomes a blank.
QString ParameterText(QString AText) {
  ReplaceAll(AText, kTabMarker, u" ");
  AText.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return AText;
}

// A command 48 line as messages show it: the operator password as "****".
QString MaskPassword(const QString& ALine) {
  int command = 0;
  QStringList params;
  QString error;
  if (!ParseDatecsCommandLine(ALine, command, params, error) || command != 48 || params.size() < 2) return ALine;
  params[1] = QStringLiteral("****");
  return QStringLiteral("48,") + params.join(kTabMarker) + kTabMarker;
}

}  // namespace

bool ParseDatecsCommandLine(const QString& ALine, int& ACommand, QStringList& AParams, QString& AErrorMessage) {
  ACommand = 0;
  AParams.clear();
  const qsizetype comma = ALine.indexOf(QLatin1Char(','));
  const QString number = (comma < 0 ? ALine : ALine.left(comma)).trimmed();
  bool ok = false;
  ACommand = number.toInt(&ok, 10);
  if (!ok) {
    ACommand = 0;
    AErrorMessage = QStringLiteral("Comandă Datecs invalidă: ") + ALine;
    return false;
  }
  if (comma < 0) return true;
  QString text = ALine.mid(comma + 1);
  if (text.isEmpty()) return true;
  if (text.contains(kTabMarker) || text.contains(QLatin1Char('\t'))) {
    // Split at each TAB and each "[\t]", read from the left (as replacing
    // the markers by TABs first would), each parameter copied once.
    const QStringView view(text);
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < view.size()) {
      const qsizetype marker = view.sliced(i).startsWith(kTabMarker) ? kTabMarker.size() : 0;
      if (marker == 0 && view[i] != QLatin1Char('\t')) {
        ++i;
        continue;
      }
      AParams.append(view.sliced(start, i - start).toString());
      i += marker > 0 ? marker : 1;
      start = i;
    }
    AParams.append(view.sliced(start).toString());
  } else if (text.contains(QLatin1Char('^'))) {
    AParams = text.split(QLatin1Char('^'));
  } else {
    AParams = {text};
    return true;
  }
  if (!AParams.isEmpty() && AParams.last().isEmpty()) AParams.removeLast();
  return true;
}

TDatecsReceiptFileProcessor::TDatecsReceiptFileProcessor(TDatecsExecuteCommandFunc AExecuteCommand,
                                                         TDatecsGetLastReceiptInfoFunc AGetLastReceiptInfo,
                                                         TDatecsCancelRequestedFunc ACancelRequested,
                                                         const QString& AOperatorPassword, TSettingsStore& AStore,
                                                         TDatecsQRTiming AQRTiming)
    : TFPrintReceiptConverter(AStore),
      FExecuteCommand(std::move(AExecuteCommand)),
      FGetLastReceiptInfo(std::move(AGetLastReceiptInfo)),
      FCancelRequested(std::move(ACancelRequested)),
      FOperatorPassword(AOperatorPassword),
      FDefaultOperatorPassword(AStore.GetSetting(QStringLiteral("DatecsDefaultOperatorPassword")).trimmed()),
      FStore(AStore),
      FQRTiming(std::move(AQRTiming)) {}

QString TDatecsReceiptFileProcessor::OperatorPassword() const {
  QString password = FOperatorPassword.trimmed();
  if (password.isEmpty() || password == QLatin1StringView("0")) password = FDefaultOperatorPassword;
  if (password.size() < 4) password = password.rightJustified(4, QLatin1Char('0'));
  return password;
}

// ---- VAT information -----------------------------------------------------------------

void TDatecsReceiptFileProcessor::SetVatInfo(bool AUserIsVatRegistered, const std::vector<double>& ARates) {
  FUserIsVatRegistered = AUserIsVatRegistered;
  FLoadedVatRates = ARates;
  FVatInfoLoaded = true;
}

bool TDatecsReceiptFileProcessor::TryGetVatInfo(bool& AUserIsVatRegistered, std::vector<double>& ARates) const {
  AUserIsVatRegistered = FUserIsVatRegistered;
  ARates = FLoadedVatRates;
  return FVatInfoLoaded;
}

bool TDatecsReceiptFileProcessor::LoadVatInfo(QString& AErrorMessage) {
  if (FVatInfoLoaded) return true;
  TDatecsAnswer answer;
  if (!RunCommand(255, {QStringLiteral("UserIsVatRegistered"), QString(), QString()}, answer, AErrorMessage))
    return false;
  if (answer.DataFields.isEmpty()) {
    AErrorMessage = QStringLiteral("Răspuns invalid la comanda 255 (UserIsVatRegistered).");
    return false;
  }
  const bool registered = answer.DataFields.last().trimmed() == QLatin1StringView("1");
  if (!RunCommand(50, {}, answer, AErrorMessage)) return false;
  const QStringList& f = answer.DataFields;
  const int offset = DatecsLeadingZeroShift(f, 9);
  if (f.size() < offset + 6) {
    AErrorMessage = QStringLiteral("Răspuns invalid la comanda 50 (cote TVA).");
    return false;
  }
  std::vector<double> rates;
  for (int group = 1; group <= 5; ++group) {
    double rate = 0;
    if (!TryParseFloat(f[offset + group], rate)) {
      AErrorMessage = QStringLiteral("Cotă TVA invalidă în comanda 50: %1.").arg(f[offset + group]);
      return false;
    }
    if (SameRate(rate, kInactiveRate)) rate = kInactiveRate;
    rates.push_back(rate);
  }
  SetVatInfo(registered, rates);
  return true;
}

bool TDatecsReceiptFileProcessor::ResolveVatGroup(const QString& AVatField, int& AGroup, QString& AErrorMessage) {
  AGroup = 0;
  if (!LoadVatInfo(AErrorMessage)) {
    FVatLoadFailed = true;
    return false;
  }
  if (!FUserIsVatRegistered) {
    AGroup = 5;
    return true;
  }
  QString field = AVatField.trimmed();
  if (field.isEmpty()) {
    AErrorMessage = QStringLiteral("Cotă TVA lipsă.");
    return false;
  }
  // Made only for a refusal: every sale line comes here.
  const auto invalid = [shown = field] { return QStringLiteral("Cotă TVA invalidă (") + shown + QStringLiteral(")."); };
  if (field.contains(QLatin1Char('%'))) {
    double rate = 0;
    if (!TryParseFloat(QString(field).remove(QLatin1Char('%')), rate)) {
      AErrorMessage = invalid();
      return false;
    }
    for (std::size_t i = 0; i < FLoadedVatRates.size(); ++i)
      if (SameRate(FLoadedVatRates[i], rate)) {
        AGroup = static_cast<int>(i) + 1;
        return true;
      }
    if (SameRate(rate, 0)) {
      AGroup = 5;
      return true;
    }
    AErrorMessage = QStringLiteral("Cotă TVA negăsită în casa de marcat (") + field + QStringLiteral(").");
    return false;
  }
  const QChar first = field.at(0).toUpper();
  if (first >= QLatin1Char('A') && first <= QLatin1Char('E'))
    field = QString::number(first.unicode() - QLatin1Char('A').unicode() + 1);
  int group = 0;
  if (!TryParseInt(field, group) || group < 1 || group > 7) {
    AErrorMessage = invalid();
    return false;
  }
  if (group <= static_cast<int>(FLoadedVatRates.size()) &&
      SameRate(FLoadedVatRates[group - 1], kInactiveRate)) {
    AErrorMessage = QStringLiteral("Cota TVA %1 este inactivă în casa de marcat.").arg(group);
    return false;
  }
  AGroup = group;
  return true;
}

// ---- preparing the lines -------------------------------------------------------------

bool TDatecsReceiptFileProcessor::PrepareLines(QStringList& ALines, QString& AErrorMessage) {
  FSourceLines.clear();
  FSourceLineNumbers.clear();
  if (!ConvertCaretLines(ALines, AErrorMessage)) return false;
  if (FAutoInvoiceCifEnabled && !FAutoInvoiceMarker.isEmpty()) {
    FAutoInvoiceCif.clear();
    FindAutoInvoiceCif(ALines, FAutoInvoiceCif);
    FAutoInvoiceCif = ParameterText(FAutoInvoiceCif);
  }
  if (!RewriteNonFiscalDocument(ALines, AErrorMessage)) return false;
  if (!SplitTextLines(ALines, AErrorMessage)) return false;
  if (!ArrangeCifAndDiscounts(ALines, AErrorMessage)) return false;
  return ConvertAllLines(ALines, AErrorMessage);
}

bool TDatecsReceiptFileProcessor::RewriteNonFiscalDocument(QStringList& ALines, QString& AErrorMessage) {
  auto isText = [](const QString& ALine) {
    return ALine.startsWith(QLatin1StringView("P,1,")) || ALine.startsWith(QLatin1StringView("42,")) ||
           ALine.startsWith(QLatin1StringView("54,"));
  };
  auto isFrame = [](const QString& ALine) {
    return ALine == QLatin1StringView("38,1") || ALine == QLatin1StringView("39,0");
  };
  bool anyText = false;
  for (const QString& raw : ALines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1StringView("H,"))) continue;
    if (isText(line))
      anyText = true;
    else if (!isFrame(line))
      return true;  // a fiscal document
  }
  if (!anyText) return true;

  QStringList out{QStringLiteral("38,1")};
  for (const QString& raw : ALines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1StringView("H,")) || isFrame(line)) continue;
    if (line.startsWith(QLatin1StringView("42,"))) {
      out.append(line);
    } else if (line.startsWith(QLatin1StringView("54,"))) {
      out.append(QStringLiteral("42,") + line.mid(3));
    } else {
      const qsizetype semicolon = line.indexOf(QLatin1Char(';'));
      if (semicolon < 0) {
        AErrorMessage = QStringLiteral("Comanda P invalidă: lipsește separatorul ';' : ") + line;
        return false;
      }
      for (const QString& piece : line.mid(semicolon + 1).split(QLatin1Char(';')))
        if (!piece.isEmpty()) out.append(QStringLiteral("42,") + ParameterText(piece) + QStringLiteral("^1^0^0^0^0^"));
    }
  }
  out.append(QStringLiteral("39,0"));
  ALines = out;
  return true;
}

bool TDatecsReceiptFileProcessor::ConvertAllLines(QStringList& ALines, QString& AErrorMessage) {
  // From the last line back: the refusal met first names its line. Each
  // line is converted where it stands and the lines kept are moved together
  // once, so a long file costs time in proportion to its lines.
  QStringList sources;
  std::vector<int> numbers;  // of the lines kept, the last first
  sources.reserve(ALines.size());
  numbers.reserve(static_cast<std::size_t>(ALines.size()));
  // The lines kept after the first AFrom, moved down behind them.
  const auto pack = [&](qsizetype AFrom) {
    qsizetype to = AFrom;
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
      const qsizetype at = *it - 1;
      if (at != to) ALines[to] = std::move(ALines[at]);
      ++to;
    }
    ALines.resize(to);
  };
  for (qsizetype i = ALines.size() - 1; i >= 0; --i) {
    if (FCancelRequested && FCancelRequested()) {
      AErrorMessage = FiscalCancelledMessage();
      pack(i + 1);
      return false;
    }
    QString line;
    if (!ConvertFPrintLine(ALines.at(i), line, AErrorMessage)) {
      pack(i + 1);
      return false;
    }
    if (line.trimmed().isEmpty()) continue;
    QString source = ALines.at(i).trimmed();
    source.replace(kAttachedDiscount, kDiscountOnItsLine);
    ALines[i] = std::move(line);
    sources.append(std::move(source));
    numbers.push_back(static_cast<int>(i) + 1);
  }
  pack(0);
  std::reverse(sources.begin(), sources.end());
  std::reverse(numbers.begin(), numbers.end());
  sources.append(FSourceLines);
  FSourceLines = std::move(sources);
  FSourceLineNumbers.insert(FSourceLineNumbers.begin(), numbers.begin(), numbers.end());
  return true;
}

bool TDatecsReceiptFileProcessor::ConvertFPrintLine(const QString& ALine, QString& AResult, QString& AErrorMessage) {
  AResult.clear();
  const QString line = ALine.trimmed();
  if (line.isEmpty()) return true;
  const QChar letter = FPrintLineLetter(line);
  if (letter.isNull()) {
    AResult = line;  // a raw Datecs command line
    return true;
  }
  if (line.size() < kFPrintHeaderLength) {
    AErrorMessage = QStringLiteral("Comanda FPrint prea scurtă: ") + line;
    return false;
  }
  const char l = static_cast<char>(letter.unicode());
  if (l == 'H' || l == 'F' || l == 'C' || line == QLatin1StringView("T,1,______,_,__;")) return true;
  const QStringList f = SplitByChar(line.mid(kFPrintHeaderLength), QLatin1Char(';'));
  auto field = [&](int AOneBased) { return AOneBased <= f.size() ? f[AOneBased - 1] : QString(); };
  switch (l) {
    case 'S':
      return ConvertSaleLine(f, AResult, AErrorMessage);
    case 'T':
      return ConvertPaymentLine(f, AResult, AErrorMessage);
    case 'L':
      return ConvertSubtotalLine(f, AResult, AErrorMessage);
    case 'P': {
      QString text;
      for (int i = 1; i <= 3; ++i) {
        QString piece = ParameterText(field(i)).trimmed();
        text += StripControlChars(ReplaceAll(piece, u"@$", u";"));
      }
      AResult = QStringLiteral("54,") + text.left(42) + kTabMarker;
      return true;
    }
    case 'I': {
      if (f.size() < 2) {
        AErrorMessage = QStringLiteral("Comanda I necesită tip și valoare.");
        return false;
      }
      const QString type = f[0].trimmed();
      int typeValue = 0;
      if (!TryParseInt(type, typeValue) || typeValue < 0) {
        AErrorMessage = QStringLiteral("Tip operațiune cash in/out invalid (") + f[0] + QStringLiteral(").");
        return false;
      }
      TCurrency amount;
      if (!TryParseMoney(f[1], amount)) {
        AErrorMessage = QStringLiteral("Valoare cash in/out invalidă (") + f[1] + QStringLiteral(").");
        return false;
      }
      AResult = QStringLiteral("70,") + type + kTabMarker + FormatMoney(amount) + kTabMarker;
      return true;
    }
    case 'K':
      AResult = QStringLiteral("48,1") + kTabMarker + OperatorPassword() + kTabMarker + QStringLiteral("1") + kTabMarker +
                QStringLiteral("I") + kTabMarker + ParameterText(field(1).trimmed()) + kTabMarker;
      return true;
    case 'Z': {
      const QString kind = field(1).trimmed().toUpper();
      const QChar c = kind.isEmpty() ? QLatin1Char('1') : kind.at(0);
      if (c == QLatin1Char('0') || c == QLatin1Char('1')) {
        AResult = c == QLatin1Char('0') ? QStringLiteral("69,X") + kTabMarker : QStringLiteral("69,Z") + kTabMarker;
        return true;
      }
      AErrorMessage = QStringLiteral("Raport FPrint necunoscut: ") + c;
      return false;
    }
    case 'X':
      AResult = QStringLiteral("69,X") + kTabMarker;
      return true;
    case 'A': {
      const QString kind = f.size() < 3 ? QString() : f[2].trimmed().toUpper();
      const QChar c = kind.isEmpty() ? QLatin1Char('X') : kind.at(0);
      if (c == QLatin1Char('X') || c == QLatin1Char('Z')) {
        AResult = QStringLiteral("69,") + c + kTabMarker;
        return true;
      }
      AErrorMessage = QStringLiteral("Raport X/Z necunoscut: ") + c;
      return false;
    }
    default:
      AErrorMessage = QStringLiteral("Comandă FPrint necunoscută: ") + letter;
      return false;
  }
}

bool TDatecsReceiptFileProcessor::ConvertSaleLine(const QStringList& AFields, QString& AResult,
                                                  QString& AErrorMessage) {
  if (AFields.size() < 8) {
    AErrorMessage = QStringLiteral("Comanda S necesită cel puțin 8 parametri.");
    return false;
  }
  const QString name = StripControlChars(ParameterText(AFields[0])
                                             .left(72)
                                             .trimmed()
                                             .remove(QLatin1Char('%'))
                                             .replace(QStringLiteral("@$"), QStringLiteral(";")));
  QString priceText = AFields[1].trimmed();
  if (priceText.isEmpty()) priceText = QStringLiteral("0");
  TCurrency price;
  if (!TryParseMoney(priceText, price)) {
    AErrorMessage = QStringLiteral("Preț produs invalid (") + AFields[1] + QStringLiteral(").");
    return false;
  }
  TCurrency quantity;
  if (!TryParseMoney(AFields[2], quantity)) {
    AErrorMessage = QStringLiteral("Cantitate invalidă (") + AFields[2] + QStringLiteral(").");
    return false;
  }
  QString departmentText = AFields[3].trimmed();
  if (departmentText.isEmpty()) departmentText = QStringLiteral("0");
  int department = 0;
  if (!TryParseInt(departmentText, department) || department < 0) {
    AErrorMessage = QStringLiteral("Departament invalid (") + AFields[3] + QStringLiteral(").");
    return false;
  }
  int group = 0;
  if (!ResolveVatGroup(AFields[5].trimmed(), group, AErrorMessage)) return false;
  QString unit = FDefaultUnit;
  if (AFields.size() > 8) {
    const QString wanted = AFields[8].trimmed();
    if (wanted != kDiscountMarker && !wanted.isEmpty()) unit = wanted;
  }
  unit = ParameterText(unit);
  QString discountType = QStringLiteral("0");
  QString discountValue;
  const int marker = IndexOfText(AFields, kDiscountMarker);
  if (marker >= 0) {
    if (marker + 2 >= AFields.size()) {
      AErrorMessage = QStringLiteral("Discount incomplet în comanda S.");
      return false;
    }
    if (!ParseDiscount({AFields[marker + 1], AFields[marker + 2]}, discountType, AErrorMessage, discountValue))
      return false;
    if (discountValue == QLatin1StringView("0.00")) {
      discountType = QStringLiteral("0");
      discountValue.clear();
    }
  }
  if (quantity.IsZero()) {
    AErrorMessage = QStringLiteral("Cantitatea nu poate fi 0.");
    return false;
  }
  if (quantity.IsNegative()) {
    if (price.IsNegative()) {
      AErrorMessage = QStringLiteral("Cantitatea și prețul sunt negative.");
      return false;
    }
    if (!price.IsZero()) {
      quantity = -quantity;
      price = -price;
    }
  }
  // Built at once (QStringBuilder): every sale line comes here.
  AResult = QStringLiteral("49,") % name % kTabMarker % QString::number(group) % kTabMarker % FormatMoney(price) %
            kTabMarker % quantity.ToQString(3) % kTabMarker % discountType % kTabMarker % discountValue % kTabMarker %
            QString::number(department) % kTabMarker % unit % kTabMarker;
  return true;
}

bool TDatecsReceiptFileProcessor::ConvertSubtotalLine(const QStringList& AFields, QString& AResult,
                                                      QString& AErrorMessage) {
  QString discountType = QStringLiteral("0");
  QString discountValue;
  const int marker = IndexOfText(AFields, kDiscountMarker);
  if (marker >= 0) {
    if (!ParseDiscount(AFields.mid(marker + 1), discountType, AErrorMessage, discountValue)) return false;
    if (discountValue == QLatin1StringView("0.00")) {
      discountType = QStringLiteral("0");
      discountValue.clear();
    }
  }
  AResult = QStringLiteral("51,1") + kTabMarker + QStringLiteral("0") + kTabMarker + discountType + kTabMarker + discountValue + kTabMarker;
  return true;
}

QString TDatecsReceiptFileProcessor::MapPaymentId(const QString& AId) const {
  const auto folder = platform::ProgramFolder();
  auto exists = [&](const char* AName) { return QFileInfo::exists(QString::fromStdString((folder / AName).string())); };
  if (AId.compare(QLatin1StringView("3"), Qt::CaseInsensitive) == 0 && exists(kPaymentMapFileName))
    return QStringLiteral("1");
  if (AId.compare(QLatin1StringView("4"), Qt::CaseInsensitive) == 0 && exists(kPaymentMap49FileName))
    return QStringLiteral("9");
  return AId;
}

bool TDatecsReceiptFileProcessor::ConvertPaymentLine(const QStringList& AFields, QString& AResult,
                                                     QString& AErrorMessage) {
  if (AFields.size() < 2) {
    AResult = QStringLiteral("53,0") + kTabMarker + QStringLiteral("0") + kTabMarker;
    return true;
  }
  const QString id = AFields[0].trimmed();
  if (id == QLatin1StringView("4") && AFields[1].trimmed().isEmpty())
    return ConvertSubtotalLine(AFields, AResult, AErrorMessage);
  int idValue = 0;
  if (!TryParseInt(id, idValue) || idValue < 0) {
    AErrorMessage = QStringLiteral("Id metodă plată invalid (") + AFields[0] + QStringLiteral(").");
    return false;
  }
  QString amountText = AFields[1].trimmed();
  if (amountText.isEmpty()) amountText = QStringLiteral("0");
  TCurrency amount;
  if (!TryParseMoney(amountText, amount)) {
    AErrorMessage = QStringLiteral("Valoare plată invalidă (") + AFields[1] + QStringLiteral(").");
    return false;
  }
  AResult = QStringLiteral("53,") + MapPaymentId(id) + kTabMarker + FormatMoney(amount) + kTabMarker;
  return true;
}

// ---- checking and balancing ----------------------------------------------------------

bool TDatecsReceiptFileProcessor::CheckAndBalanceCommands(QStringList& ALines, QString& AErrorMessage,
                                                          int& AErrorIndex) {
  AErrorIndex = -1;
  FBalancedEntries.clear();
  FBalancedLines.clear();
  FPercentSaleIndexes.clear();
  std::vector<TReceiptEntry> entries;
  // The validator may add a payment.
  entries.reserve(static_cast<std::size_t>(ALines.size()) + 1);
  std::vector<int> percentIndexes;
  bool receiptOpen = false;
  // The file's own close (56) or cancel (60) once its receipt is open, and
  // the line it stands on: it ends the file's one receipt. The receipt
  // opens with the file's own open (48), or with its first sale or text
  // line, for which the program opens it.
  FFileEnd = 0;
  int endIndex = -1;
  for (int i = 0; i < ALines.size(); ++i) {
    const QString line = ALines[i].trimmed();
    if (line.isEmpty()) continue;
    int command = 0;
    auto fail = [&](const QString& AMessage) {
      AErrorMessage = AMessage;
      AErrorIndex = i;
      return false;
    };
    QStringList p;
    if (!ParseDatecsCommandLine(line, command, p, AErrorMessage)) return fail(AErrorMessage);
    // A file is one receipt: nothing of it comes after its receipt ended.
    if (FFileEnd != 0)
      return fail(QStringLiteral("Comanda %1 nu este permisă după comanda %2 a fișierului, care %3 bonul: un fișier "
                                 "este un singur bon.")
                      .arg(command)
                      .arg(FFileEnd)
                      .arg(FFileEnd == 56 ? QStringLiteral("închide") : QStringLiteral("anulează")));
    if (receiptOpen && !AllowedInOpenReceipt(command))
      return fail(QStringLiteral("Comanda %1 nu este permisă pe un bon fiscal deschis.").arg(command));
    if (command == 48 || command == 49 || command == 54) receiptOpen = true;
    if (receiptOpen && (command == 56 || command == 60)) {
      // Kept apart from the receipt's entries: no payment goes after it.
      FFileEnd = command;
      endIndex = i;
      continue;
    }
    TReceiptEntry entry;
    entry.SourceIndex = i;
    entry.Kind = TReceiptEntryKind::rekOther;
    if (command == 49) {
      if (p.size() < 8) return fail(QStringLiteral("Comanda 49 necesită 8 parametri."));
      TCurrency price;
      TCurrency quantity;
      if (!TryParseMoney(p[2], price) || !TryParseMoney(p[3], quantity))
        return fail(QStringLiteral("Preț sau cantitate invalidă în comanda 49."));
      if (!TryParseInt(p[1], entry.VatIndex)) entry.VatIndex = 0;
      const TCurrency value = RoundMoney(price.ToDouble() * quantity.ToDouble());
      if (value.IsNegative()) {
        entry.Kind = TReceiptEntryKind::rekReturn;
        entry.Value = -value;
      } else {
        entry.Kind = TReceiptEntryKind::rekSale;
        entry.Value = value;
        if (p.size() > 5 && !p[5].trimmed().isEmpty()) {
          TCurrency discount;
          if (!TryParseMoney(p[5], discount)) return fail(QStringLiteral("Discount invalid în comanda 49."));
          int type = 0;
          if (!TryParseInt(p[4], type)) type = 0;
          if ((type == 1 || type == 2) && !discount.IsZero()) percentIndexes.push_back(i);
          switch (type) {
            case 1: entry.Discount = PercentOfMoney(value, discount); break;
            case 2: entry.Discount = -PercentOfMoney(value, discount); break;
            case 3: entry.Discount = discount; break;
            case 4: entry.Discount = -discount; break;
            default: break;
          }
        }
      }
    } else if (command == 51) {
      if (p.size() > 3 && !p[3].trimmed().isEmpty()) {
        if (!TryParseMoney(p[3], entry.SubtotalValue)) return fail(QStringLiteral("Discount subtotal invalid."));
        entry.Kind = TReceiptEntryKind::rekSubtotal;
        if (!TryParseInt(p[2], entry.SubtotalType)) entry.SubtotalType = 0;
      }
    } else if (command == 53) {
      entry.Kind = TReceiptEntryKind::rekPayment;
      entry.IsCash = !p.isEmpty() && p[0].trimmed() == QLatin1StringView("0");
      if (p.size() > 1 && !p[1].trimmed().isEmpty()) {
        if (!TryParseMoney(p[1], entry.Amount)) return fail(QStringLiteral("Valoare total invalidă."));
        entry.HasAmount = !entry.Amount.IsZero();
      }
    }
    entries.push_back(entry);
  }

  QString note;
  int errorIndex = -1;
  if (!ValidateReceiptEntries(entries, FAutoCorrectTotal, AErrorMessage, note, errorIndex)) {
    AErrorIndex = errorIndex;
    return false;
  }
  {
    bool onlyReturnProblem = false;
    QString totalsError;
    int totalsIndex = -1;
    CheckReceiptTotals(entries, FBalancedTotal, onlyReturnProblem, totalsError, totalsIndex);
  }

  QStringList lines;
  QStringList sources;
  std::vector<int> numbers;
  lines.reserve(static_cast<qsizetype>(entries.size()));
  sources.reserve(static_cast<qsizetype>(entries.size()));
  numbers.reserve(entries.size());
  FBalancedEntries.reserve(entries.size());
  for (TReceiptEntry e : entries) {
    const int i = e.SourceIndex;
    // The entries as sent, numbered by the lines rebuilt here.
    e.SourceIndex = static_cast<int>(lines.size());
    FBalancedEntries.push_back(e);
    // percentIndexes rise with the lines they name.
    if (i >= 0 && std::binary_search(percentIndexes.begin(), percentIndexes.end(), i))
      FPercentSaleIndexes.push_back(e.SourceIndex);
    if (i < 0) {
      // A receipt the file cancels itself is not paid.
      if (FFileEnd == 60) {
        FBalancedEntries.pop_back();
        continue;
      }
      lines.append(QStringLiteral("53,0") + kTabMarker + kTabMarker);
      sources.append(QString());
      numbers.push_back(-1);
      continue;
    }
    if (e.Kind == TReceiptEntryKind::rekPayment && e.Changed) {
      // The payment's parameters, read again: they are not kept for every
      // line.
      int command = 0;
      QStringList params;
      QString ignored;
      ParseDatecsCommandLine(ALines[i].trimmed(), command, params, ignored);
      const QString id = params.isEmpty() ? QStringLiteral("0") : params[0].trimmed();
      lines.append(QStringLiteral("53,") + id + kTabMarker + (e.HasAmount ? FormatMoney(e.Amount) + kTabMarker : kTabMarker));
    } else {
      lines.append(ALines[i]);
    }
    sources.append(i < FSourceLines.size() ? FSourceLines[i] : QString());
    numbers.push_back(i < static_cast<int>(FSourceLineNumbers.size()) ? FSourceLineNumbers[i] : -1);
  }
  // The file's own cancel goes last, as it stands; its own close is the
  // close the program sends once the receipt is read as it left it.
  if (FFileEnd == 60) {
    TReceiptEntry cancel;
    cancel.Kind = TReceiptEntryKind::rekOther;
    cancel.SourceIndex = static_cast<int>(lines.size());
    FBalancedEntries.push_back(cancel);
    lines.append(ALines[endIndex]);
    sources.append(endIndex < FSourceLines.size() ? FSourceLines[endIndex] : QString());
    numbers.push_back(endIndex < static_cast<int>(FSourceLineNumbers.size()) ? FSourceLineNumbers[endIndex] : -1);
  }
  ALines = lines;
  FBalancedLines = lines;
  FSourceLines = sources;
  FSourceLineNumbers = numbers;
  return true;
}

bool TDatecsReceiptFileProcessor::IsReportOnly(const QStringList& ALines) {
  for (const QString& line : ALines) {
    int command = 0;
    QStringList params;
    QString error;
    if (!ParseDatecsCommandLine(line.trimmed(), command, params, error) || command != 69) return false;
  }
  return true;
}

QString TDatecsReceiptFileProcessor::FormatLineError(int AIndex, const QString& ALine, const QString& AMessage,
                                                     bool AWithCommand) const {
  if (AIndex < 0) return AMessage;
  const QString line = MaskPassword(ALine);
  if (AIndex < static_cast<int>(FSourceLineNumbers.size()) && AIndex < FSourceLines.size() &&
      FSourceLineNumbers[AIndex] > 0) {
    const QString message =
        AWithCommand ? QStringLiteral("Comanda casei: ") + QuotedLine(line) + kCrLf + AMessage : AMessage;
    return ReceiptLineErrorText(FSourceLineNumbers[AIndex], MaskPassword(FSourceLines[AIndex]), message);
  }
  return ReceiptLineErrorText(AIndex + 1, line, AMessage);
}

// ---- the device ----------------------------------------------------------------------

bool TDatecsReceiptFileProcessor::RunCommand(int ACommand, const QStringList& AParams, TDatecsAnswer& AAnswer,
                                             QString& AErrorMessage) {
  AAnswer = TDatecsAnswer();
  FLastErrorCode.clear();
  FRefusalStatus = TDatecsStatus();
  if (FCancelRequested && FCancelRequested()) {
    AErrorMessage = FiscalCancelledMessage();
    return false;
  }
  const TFiscalOperationResult r = FExecuteCommand(ACommand, AParams, AAnswer);
  if (!r.Success) {
    FCommandFailed = true;
    FLastFailedCommand = ACommand;
    FLastErrorCode = r.ErrorCode.trimmed();
    // A refusal carries the register's status bytes as every answer does.
    FRefusalStatus = IsDatecsErrorNumber(FLastErrorCode) && !AAnswer.StatusString.isEmpty()
                         ? ParseDatecsStatus(AAnswer.StatusString)
                         : TDatecsStatus();
    AErrorMessage = r.ErrorMessage;
    // The fault they show is said with it, for the user to see to.
    const QString fault = DatecsRegisterFaultText(FRefusalStatus);
    if (!fault.isEmpty() && !AErrorMessage.contains(fault, Qt::CaseInsensitive))
      AErrorMessage += kCrLf + fault + QLatin1Char('.');
    return false;
  }
  TakeStatus(AAnswer);
  return true;
}

void TDatecsReceiptFileProcessor::TakeStatus(const TDatecsAnswer& AAnswer) {
  FStatus = ParseDatecsStatus(AAnswer.StatusString);
}

bool TDatecsReceiptFileProcessor::ReadStatus(QString& AErrorMessage) {
  TDatecsAnswer answer;
  if (RunCommand(123, {QStringLiteral("1")}, answer, AErrorMessage)) return true;
  FStatus = TDatecsStatus();
  return false;
}

bool TDatecsReceiptFileProcessor::SendCancel(TDatecsAnswer& AAnswer, QString& AErrorMessage) {
  FOwnOpen = false;
  return RunCommand(60, {}, AAnswer, AErrorMessage);
}

void TDatecsReceiptFileProcessor::SeenGoneAtTill() {
  FOwnOpen = false;
  FReceiptGoneAtTill = true;
}

bool TDatecsReceiptFileProcessor::StillOpenByStatus(QString& AErrorMessage) {
  QString error;
  if (!ReadStatus(error)) {
    FAnswer = AnswerOfFailure();
    AErrorMessage = error;
    return false;
  }
  if (FStatus.FiscalReceiptOpened) return true;
  SeenGoneAtTill();
  FAnswer = TDialogueAnswer::dlaCarriedOut;
  AErrorMessage = kGoneAtTill;
  return false;
}

bool TDatecsReceiptFileProcessor::CloseOpenDocuments(QString& AErrorMessage, bool* ACancelAnswered,
                                                     bool* ACloseAnswered) {
  TDatecsAnswer answer;
  if (FStatus.FiscalReceiptOpened) {
    if (!SendCancel(answer, AErrorMessage)) return false;
    if (ACancelAnswered) *ACancelAnswered = true;
  }
  if (FStatus.NonFiscalReceiptOpened) {
    if (!RunCommand(39, {QStringLiteral("1")}, answer, AErrorMessage)) return false;
    if (ACloseAnswered) *ACloseAnswered = true;
  }
  return true;
}

bool TDatecsReceiptFileProcessor::CancelOpenDocuments(QString& AErrorMessage) {
  return CancelOpen(AErrorMessage, false, false);
}

bool TDatecsReceiptFileProcessor::CancelAttemptsOpenDocuments(QString& AErrorMessage, bool AUnreadCancel) {
  return CancelOpen(AErrorMessage, true, AUnreadCancel);
}

bool TDatecsReceiptFileProcessor::CancelOpen(QString& AErrorMessage, bool AAttemptsOwnOnly, bool AUnreadCancel) {
  QString lastError;
  // Only a cancel the device answered counts: one sent while it was silent
  // may never have reached it.
  bool cancelAnswered = false;
  // A fiscal receipt open that is not the attempt's is left alone: the
  // cashier's, opened while the line was down.
  const auto notTheAttempts = [&](const QString& AWhy) {
    AErrorMessage = QStringLiteral("Bonul deschis pe casa nu este al acestui fisier (") + AWhy +
                    QStringLiteral("); nu a fost anulat.");
    return false;
  };
  for (int attempt = 0;; ++attempt) {
    QString error;
    if (!ReadStatus(error)) {
      AErrorMessage = error.isEmpty() ? lastError : error;
      if (attempt > 0 || !AUnreadCancel) return false;
      // The status unread: 60 goes only where the counters and 76 tell
      // the receipt open the attempt's own.
      QString why;
      if (!OpenReceiptIsAttempts(why)) return false;
      TDatecsAnswer answer;
      QString ignored;
      if (SendCancel(answer, ignored)) cancelAnswered = true;
      continue;
    }
    // The attempt's own receipt, open until now, no longer open before the
    // program closed or voided it: closed or voided at the till.
    if (FOwnOpen && !FStatus.FiscalReceiptOpened) SeenGoneAtTill();
    if (!FStatus.FiscalReceiptOpened && !FStatus.NonFiscalReceiptOpened) {
      // The file's own receipt voided before its close went out: it was
      // not issued. Once the close went out, a cancel proves nothing.
      if (cancelAnswered && FStage >= TReceiptAttemptStage::rasOpenSent &&
          FStage < TReceiptAttemptStage::rasCloseSent)
        FOwnCancelConfirmed = true;
      return true;
    }
    if (attempt == 2) {
      AErrorMessage = lastError.isEmpty() ? QStringLiteral("Bonul deschis pe casa nu a putut fi anulat.") : lastError;
      return false;
    }
    if (AAttemptsOwnOnly && FStatus.FiscalReceiptOpened) {
      QString why;
      if (!OpenReceiptIsAttempts(why)) return notTheAttempts(why);
    }
    // A cancel whose answer was lost may still have been carried out: the
    // next status read tells.
    if (!CloseOpenDocuments(error, &cancelAnswered)) lastError = error;
  }
}

TOpenReceiptSeen TDatecsReceiptFileProcessor::AttemptsSeen() const {
  TOpenReceiptSeen seen;
  seen.Since = ReceiptCountersBefore(FBefore, FOpened);
  // Where its own check refused the receipt's figures, they are not the
  // file's as reckoned here: its place tells it.
  if (!FCheckRefused) {
    seen.File.emplace();
    BalancedFigures(*seen.File);
  }
  seen.SalesSent = FSalesSent;
  return seen;
}

bool TDatecsReceiptFileProcessor::OpenReceiptIsAttempts(QString& AWhy) {
  AWhy.clear();
  // A receipt open before the attempt's open went out, or after the
  // register refused it, is never its own; nor one after the attempt saw
  // its own gone.
  if (FStage < TReceiptAttemptStage::rasOpenSent || FStage == TReceiptAttemptStage::rasOpenRefused) {
    AWhy = QStringLiteral("programul nu a deschis niciun bon");
    return false;
  }
  if (FReceiptGoneAtTill) {
    AWhy = ReceiptGoneAtTillReason();
    return false;
  }
  // The printer's protocol does not say that a receipt voided takes a
  // document number: never told so.
  return OpenReceiptIsTheOneSeen(AttemptsSeen(), FGetLastReceiptInfo, [this] { return ReadOpenReceiptState(); },
                                 false, AWhy);
}

QString DatecsRegisterFaultText(const TDatecsStatus& AStatus) {
  if (AStatus.EndOfPaper) return QStringLiteral("Lipsa hartie");
  if (AStatus.CoverIsOpened) return QStringLiteral("Capacul este deschis");
  if (AStatus.PrintingMechanismError) return QStringLiteral("Eroare mecanism printare");
  if (AStatus.EJournalFull) return QStringLiteral("Jurnalul electronic este PLIN");
  if (AStatus.FiscalMemoryFull) return QStringLiteral("Memoria fiscala este PLINA");
  if (AStatus.FiscalMemoryNotFoundOrDamaged || AStatus.GeneralFiscalMemoryError)
    return QStringLiteral("Memoria fiscala este defecta");
  return QString();
}

bool DatecsStatusShowsRegisterFault(const TDatecsStatus& AStatus) {
  return AStatus.EndOfPaper || AStatus.CoverIsOpened || AStatus.PrintingMechanismError || AStatus.EJournalFull ||
         AStatus.FiscalMemoryFull || AStatus.FiscalMemoryNotFoundOrDamaged || AStatus.GeneralFiscalMemoryError;
}

TDialogueAnswer TDatecsReceiptFileProcessor::AnswerOfFailure() const {
  if (!IsDatecsErrorNumber(FLastErrorCode)) return TDialogueAnswer::dlaUnanswered;
  // The printer out of paper, its cover open, a Z report due, not in the
  // mode for it: the register's state, never the content of what was sent.
  static const QStringList kStateCodes = {QStringLiteral("-112005"), QStringLiteral("-112006"),
                                          QStringLiteral("-112007"), QStringLiteral("-111024")};
  // The status bytes of the refusal itself (or of the last answer before
  // it) showing a fault no file can cause: the printing mechanism, the
  // paper, the cover, the electronic journal or the fiscal memory full or
  // failing.
  if (kStateCodes.contains(FLastErrorCode) || DatecsStatusShowsRegisterFault(FRefusalStatus) ||
      FStatus.EndOfPaper || FStatus.CoverIsOpened)
    return TDialogueAnswer::dlaRefusedForState;
  return TDialogueAnswer::dlaRefusedForContent;
}

TDatecsReceiptFileProcessor::TRegisterRead TDatecsReceiptFileProcessor::ReadRegister() {
  TRegisterRead read;
  QString error;
  const bool statusRead = ReadStatus(error);
  const TFiscalLastReceiptInfo since = ReceiptCountersBefore(FBefore, FOpened);
  TFiscalLastReceiptInfo now;
  const bool counted = FGetLastReceiptInfo(now).Success;
  if (counted)
    read.Closed = now.LastZReportNumber == since.LastZReportNumber && now.LastReceiptNumber == since.LastReceiptNumber
                      ? TDialogueClosed::dlcNone
                      : TDialogueClosed::dlcSome;
  if (!statusRead && !ReadStatus(error)) {
    read.Why = error;
    return read;
  }
  if (!FStatus.FiscalReceiptOpened) {
    read.Open = TDialogueOpen::dloNone;
    // 76 tells of the last receipt closed: whether it is the attempt's.
    TDatecsReceiptStatus last;
    if (read.Closed == TDialogueClosed::dlcSome && ReadReceiptStatus(last, error) && !last.Open) read.LastClosed = last;
    return read;
  }
  if (FStage < TReceiptAttemptStage::rasOpenSent || FStage == TReceiptAttemptStage::rasOpenRefused ||
      FReceiptGoneAtTill) {
    read.Open = TDialogueOpen::dloAnother;
    return read;
  }
  if (!counted) {
    read.Why = QStringLiteral("contoarele casei nu au putut fi citite");
    return read;
  }
  const TOpenReceiptState open = ReadOpenReceiptState();
  if (open.Read != TOpenReceiptState::TRead::orsRead || !open.Open) {
    read.Why = open.Why;
    return read;
  }
  const auto given = [now](TFiscalLastReceiptInfo& AOut) {
    AOut = now;
    return TFiscalOperationResult::Ok(QStringLiteral("GetLastReceiptAndZNumber"));
  };
  read.Open = OpenReceiptIsTheOneSeen(AttemptsSeen(), given, [open] { return open; }, false, read.Why)
                  ? TDialogueOpen::dloAttempts
                  : TDialogueOpen::dloAnother;
  return read;
}

bool TDatecsReceiptFileProcessor::LastClosedIsTheWholeFile(const TDatecsReceiptStatus& ALast,
                                                           const TFiscalLastReceiptInfo& ASince) const {
  if (ALast.Open || ALast.Z - 1 != ASince.LastZReportNumber || ALast.Receipt != ASince.LastReceiptNumber + 1)
    return false;
  if (FOpened && (ALast.Receipt != FOpened->LastReceiptNumber ||
                  (ALast.Document >= 0 && FOpened->TotalDocumentCounter >= 0 &&
                   ALast.Document != FOpened->TotalDocumentCounter)))
    return false;
  TReceiptFileFigures figures;
  BalancedFigures(figures);
  return !figures.Steps.empty() && AmountWithinStep(ALast.Amount, figures.Steps.back());
}

bool TDatecsReceiptFileProcessor::ClosedSinceIsTheWholeFileAfterARefusal() {
  if (FAnswer != TDialogueAnswer::dlaRefusedForContent) return false;
  const TFiscalLastReceiptInfo since = ReceiptCountersBefore(FBefore, FOpened);
  TFiscalLastReceiptInfo now;
  if (!FGetLastReceiptInfo(now).Success || now.LastZReportNumber != since.LastZReportNumber ||
      now.LastReceiptNumber != since.LastReceiptNumber + 1)
    return false;
  TDatecsReceiptStatus last;
  QString error;
  if (!ReadReceiptStatus(last, error) || last.Open || last.Z - 1 != since.LastZReportNumber ||
      last.Receipt != now.LastReceiptNumber)
    return false;
  TReceiptFileFigures figures;
  BalancedFigures(figures);
  return !figures.Steps.empty() && AmountWithinStep(last.Amount, figures.Steps.back());
}

TOpenReceiptState TDatecsReceiptFileProcessor::ReadOpenReceiptState() {
  TOpenReceiptState state;
  TDatecsAnswer answer;
  QString error;
  if (!RunCommand(76, {}, answer, error)) {
    state.Read = IsDatecsErrorNumber(FLastErrorCode) ? TOpenReceiptState::TRead::orsRefused
                                                     : TOpenReceiptState::TRead::orsUnread;
    state.Why = error;
    return state;
  }
  TDatecsReceiptStatus status;
  if (!ReadReceiptStatusFields(answer.DataFields, true, status, error) || status.Z < 1 || status.Receipt < 0) {
    state.Why = error.isEmpty() ? QStringLiteral("Răspuns invalid la comanda 76.") : error;
    return state;
  }
  state.Read = TOpenReceiptState::TRead::orsRead;
  state.Open = status.Open;
  state.Receipt = status.Receipt;
  state.LastZ = status.Z - 1;
  state.Content = TOpenReceiptRead{status.Sales, status.Amount, {}, status.Document};
  return state;
}

void TDatecsReceiptFileProcessor::Reach(TReceiptAttemptStage AStage) {
  if (AStage <= FStage) return;
  const bool closeSent = AStage >= TReceiptAttemptStage::rasCloseSent && FStage < TReceiptAttemptStage::rasCloseSent;
  FStage = AStage;
  if (closeSent && FSteps && !FCloseTold) FSteps(TReceiptAttemptStep{TReceiptAttemptStage::rasCloseSent, FOpened});
  if (closeSent) FCloseTold = true;
}

void TDatecsReceiptFileProcessor::TellCloseAhead() {
  if (FCloseTold || FStage >= TReceiptAttemptStage::rasCloseSent) return;
  FCloseTold = true;
  if (FSteps) FSteps(TReceiptAttemptStep{TReceiptAttemptStage::rasCloseSent, FOpened});
}

void TDatecsReceiptFileProcessor::CloseStopped() {
  if (!FCloseTold || FStage >= TReceiptAttemptStage::rasCloseSent) return;
  FCloseTold = false;
  if (FSteps) FSteps(TReceiptAttemptStep{FStage, FOpened, false, true});
}

void TDatecsReceiptFileProcessor::TellPlace() {
  if (FSteps && FOpened) FSteps(TReceiptAttemptStep{TReceiptAttemptStage::rasOpenAnswered, FOpened});
}

void TDatecsReceiptFileProcessor::TellSaleAnswered() {
  if (FSaleAnsweredTold) return;
  FSaleAnsweredTold = true;
  if (FSteps) FSteps(TReceiptAttemptStep{TReceiptAttemptStage::rasSale, FOpened, true});
}

TReceiptAttemptStage TDatecsReceiptFileProcessor::StageOfFileCommand(int ACommand) {
  switch (ACommand) {
    case 48:
      return TReceiptAttemptStage::rasOpenSent;
    case 56:
      return TReceiptAttemptStage::rasCloseSent;
    case 60:
    case 76:
      return TReceiptAttemptStage::rasNothing;  // a cancel or a read changes nothing issued
    default:
      // A command inside the fiscal receipt; any other (a report, a cash
      // operation, a non-fiscal receipt) is a document of its own that no
      // cancel takes back.
      return AllowedInOpenReceipt(ACommand) ? TReceiptAttemptStage::rasSale : TReceiptAttemptStage::rasCloseSent;
  }
}

bool TDatecsReceiptFileProcessor::ReadReceiptStatusFields(const QStringList& AFields, bool AAmounts,
                                                          TDatecsReceiptStatus& AStatus, QString& AErrorMessage) {
  AStatus = TDatecsReceiptStatus();
  const int offset = DatecsLeadingZeroShift(AFields, 8);
  if (AFields.size() < offset + (AAmounts ? 7 : 4)) {
    AErrorMessage = QStringLiteral("Răspuns invalid la comanda 76.");
    return false;
  }
  const auto field = [&](int APosition) {
    return offset + APosition < AFields.size() ? AFields[offset + APosition].trimmed() : QString();
  };
  const auto number = [&](int APosition) {
    int value = 0;
    return TryParseInt(field(APosition), value) && value >= 0 ? value : -1;
  };
  AStatus.Open = field(0) == QLatin1StringView("1");
  AStatus.Document = number(1);
  AStatus.ZText = field(2);
  AStatus.Z = number(2);
  AStatus.ReceiptText = field(3);
  AStatus.Receipt = number(3);
  AStatus.Sales = number(4);
  if (!AAmounts) return true;
  if (!TryParseMoney(field(5), AStatus.Amount)) {
    AErrorMessage = QStringLiteral("Valoare Amount invalidă în comanda 76.");
    return false;
  }
  if (!TryParseMoney(field(6), AStatus.Paid)) {
    AErrorMessage = QStringLiteral("Valoare Payed invalidă în comanda 76.");
    return false;
  }
  return true;
}

bool TDatecsReceiptFileProcessor::ReadReceiptStatus(TDatecsReceiptStatus& AStatus, QString& AErrorMessage,
                                                    bool AAmounts) {
  AStatus = TDatecsReceiptStatus();
  TDatecsAnswer answer;
  if (!RunCommand(76, {}, answer, AErrorMessage)) return false;
  return ReadReceiptStatusFields(answer.DataFields, AAmounts, AStatus, AErrorMessage);
}

bool TDatecsReceiptFileProcessor::FileTotal(const QString& AFilePath, TCurrency& ATotal, QString& AErrorMessage) {
  ATotal = TCurrency();
  QStringList lines;
  if (!LoadReceiptLines(AFilePath, lines, AErrorMessage)) return false;
  if (!PrepareLines(lines, AErrorMessage)) return false;
  int index = -1;
  FBalancedTotal = TCurrency();
  if (!CheckAndBalanceCommands(lines, AErrorMessage, index)) return false;
  ATotal = FBalancedTotal;
  return true;
}

bool TDatecsReceiptFileProcessor::FileFigures(const QString& AFilePath, TReceiptFileFigures& AFigures,
                                              QString& AErrorMessage) {
  AFigures = TReceiptFileFigures();
  TCurrency total;
  if (!FileTotal(AFilePath, total, AErrorMessage)) return false;
  BalancedFigures(AFigures);
  return true;
}

void TDatecsReceiptFileProcessor::BalancedFigures(TReceiptFileFigures& AFigures) const {
  AFigures = TReceiptFileFigures();
  TReceiptFileStep step;
  int percentLines = 0;
  int percentSubtotalGroups = 0;
  step.Allowance = ReceiptRoundingAllowance(percentLines, percentSubtotalGroups);
  AFigures.Steps.push_back(step);
  for (const QString& line : FBalancedLines) {
    int command = 0;
    QStringList params;
    QString ignored;
    if (!ParseDatecsCommandLine(line.trimmed(), command, params, ignored)) continue;
    if (command != 56 && StageOfFileCommand(command) == TReceiptAttemptStage::rasCloseSent)
      AFigures.UncountedDocument = true;
    // Free text printed on the receipt, as sent.
    if (command == 54) AFigures.TextLines.append(params.value(0));
  }
  // The amounts of the entries sent so far, walked once.
  TReceiptTotalsWalk sent;
  std::vector<int> groupsSold;
  for (const TReceiptEntry& e : FBalancedEntries) {
    sent.Add(e);
    const bool sale = e.Kind == TReceiptEntryKind::rekSale || e.Kind == TReceiptEntryKind::rekReturn;
    const bool subtotal = e.Kind == TReceiptEntryKind::rekSubtotal && !e.SubtotalValue.IsZero();
    if (!sale && !subtotal) continue;
    if (sale) {
      ++step.Sales;
      int command = 0;
      QStringList params;
      QString ignored;
      const QString line = FBalancedLines.value(e.SourceIndex).trimmed();
      AFigures.SaleNames.append(ParseDatecsCommandLine(line, command, params, ignored) ? params.value(0)
                                                                                        : QString());
      // FPercentSaleIndexes rise with the balanced lines they name.
      if (std::binary_search(FPercentSaleIndexes.begin(), FPercentSaleIndexes.end(), e.SourceIndex))
        ++percentLines;
      if (e.Kind == TReceiptEntryKind::rekSale &&
          std::find(groupsSold.begin(), groupsSold.end(), e.VatIndex) == groupsSold.end())
        groupsSold.push_back(e.VatIndex);
    } else if (e.SubtotalType == 1 || e.SubtotalType == 2) {
      percentSubtotalGroups += static_cast<int>(groupsSold.size());
    }
    // The amount after this command, as the balancing reckons it.
    step.Amount = sent.Total();
    step.Allowance = ReceiptRoundingAllowance(percentLines, percentSubtotalGroups);
    AFigures.Steps.push_back(step);
  }
}

TCurrency TDatecsReceiptFileProcessor::FileAdjustments() const {
  // The sales' own discounts and markups, and each subtotal's, as the
  // balancing reckons them.
  TCurrency adjustments;
  TReceiptTotalsWalk sent;
  for (const TReceiptEntry& e : FBalancedEntries) {
    const TCurrency before = sent.Total();
    sent.Add(e);
    if (e.Kind == TReceiptEntryKind::rekSale) {
      adjustments += e.Discount.IsNegative() ? -e.Discount : e.Discount;
    } else if (e.Kind == TReceiptEntryKind::rekSubtotal && !e.SubtotalValue.IsZero()) {
      const TCurrency change = sent.Total() - before;
      adjustments += change.IsNegative() ? -change : change;
    }
  }
  return adjustments;
}

void TDatecsReceiptFileProcessor::TakeClosedReceiptNumber(const TDatecsAnswer& AAnswer) {
  const QStringList& f = AAnswer.DataFields;
  int number = 0;
  const int offset = DatecsLeadingZeroShift(f, 2);
  if (f.size() > offset && TryParseInt(f[offset].trimmed(), number) && number > 0) FClosedReceiptNumber = number;
}

bool TDatecsReceiptFileProcessor::CheckReadyToPrint(bool AReportOnly, QString& AErrorMessage, bool& AClosedLeftOpen) {
  AClosedLeftOpen = false;
  if (!ReadStatus(AErrorMessage)) return false;
  // The printer's faults in the status last read hold the file back.
  const auto printerReady = [&] {
    if (FStatus.EndOfPaper)
      AErrorMessage = kPaperOut;
    else if (FStatus.CoverIsOpened)
      AErrorMessage = QStringLiteral("Capacul este deschis.");
    else if (FStatus.PrintingMechanismError)
      AErrorMessage = QStringLiteral("Eroare mecanism printare.");
    else if (FStatus.GeneralError)
      AErrorMessage = QStringLiteral("Eroare generală a imprimantei fiscale.");
    else
      return true;
    return false;
  };
  if (!printerReady()) return false;
  AClosedLeftOpen = FStatus.FiscalReceiptOpened || FStatus.NonFiscalReceiptOpened;
  // A fiscal receipt open now is none of the file's: left open at the till.
  // What the register shows of it is read before it is voided, for the
  // shop to be told (the read's status goes on: a receipt closed at the
  // till meanwhile is voided by no one).
  std::optional<TReadiedReceipt> shown;
  if (FStatus.FiscalReceiptOpened) {
    const TOpenReceiptState state = ReadOpenReceiptState();
    shown.emplace();
    if (state.Read == TOpenReceiptState::TRead::orsRead && state.Open) {
      shown->Sales = state.Content.Sales;
      shown->Amount = state.Content.Amount;
    }
  }
  bool voidAnswered = false;
  bool closeAnswered = false;
  const bool nonFiscalOpen = FStatus.NonFiscalReceiptOpened;
  // Kept before the void or the close goes out: a stop before its answer
  // leaves it said at the next start.
  if (FSteps && (shown || nonFiscalOpen)) {
    TReceiptAttemptStep step;
    step.ReadyingVoid.emplace();
    if (shown)
      step.ReadyingVoid = shown;
    else
      step.ReadyingVoid->NonFiscal = true;
    FSteps(step);
  }
  const bool failedBefore = FCommandFailed;
  bool readied = CloseOpenDocuments(AErrorMessage, &voidAnswered, &closeAnswered);
  // The void or the non-fiscal close went out and no answer came: it may
  // have been carried out all the same. One fresh status read tells: nothing
  // open now is the program's own doing (the cashier had only the
  // milliseconds between the read and the frame), said as an answered one.
  // Still open (her new receipt, it may be), or the register unread: said
  // as possibly done, and the next attempt readies it again.
  const bool unanswered = !readied && FCommandFailed && !IsDatecsErrorNumber(FLastErrorCode) &&
                          (FLastFailedCommand == 60 || FLastFailedCommand == 39) &&
                          !(FCancelRequested && FCancelRequested());
  const int unansweredCommand = unanswered ? FLastFailedCommand : 0;
  bool doneUnanswered = false;
  // Her receipt closed with its payment meanwhile (a fiscal receipt more
  // since the counters): the void found nothing to void, and nothing is
  // said of it.
  bool closedByHer = false;
  if (unanswered) {
    QString error;
    if (ReadStatus(error) && !FStatus.FiscalReceiptOpened && !FStatus.NonFiscalReceiptOpened) {
      readied = true;
      doneUnanswered = true;
      FCommandFailed = failedBefore;
      AErrorMessage.clear();
      TFiscalLastReceiptInfo now;
      closedByHer = unansweredCommand == 60 && FGetLastReceiptInfo && FGetLastReceiptInfo(now).Success &&
                    now.LastZReportNumber == FBefore.LastZReportNumber &&
                    now.LastReceiptNumber > FBefore.LastReceiptNumber;
    }
  }
  // Each receipt readied is said on its own: her fiscal receipt voided, her
  // non-fiscal one closed (39 answered).
  const auto said = [&](TReadiedReceipt AReceipt, bool AAnswered, int ACommand) {
    if (!AAnswered && unansweredCommand != ACommand) return;
    AReceipt.Unanswered = !AAnswered && !doneUnanswered;
    FReadiedVoid = AReceipt;
    TReceiptAttemptStep step;
    step.ReadiedVoid = AReceipt;
    if (FSteps) FSteps(step);
  };
  if (shown && !closedByHer) said(*shown, voidAnswered, 60);
  if (nonFiscalOpen) {
    TReadiedReceipt closed;
    closed.NonFiscal = true;
    said(closed, closeAnswered, 39);
  }
  if (!readied) return false;
  if (doneUnanswered && !printerReady()) return false;
  if (!AReportOnly && FStatus.MoreThan24HoursAfterDayOpening) {
    AErrorMessage = QStringLiteral("Depășire 24h de la ultimul Z.");
    return false;
  }
  return true;
}

bool TDatecsReceiptFileProcessor::EnsureFiscalReceiptOpen(QString& AFailedLine, QString& AErrorMessage,
                                                          bool& ATill) {
  ATill = false;
  if (FOwnOpen) {
    if (FStatus.FiscalReceiptOpened) return true;
    // Its own receipt no longer open: never opened again for the rest.
    SeenGoneAtTill();
    ATill = true;
    FAnswer = TDialogueAnswer::dlaCarriedOut;
    AErrorMessage = kGoneAtTill;
    return false;
  }
  if (FStatus.FiscalReceiptOpened) {
    // Opened at the till after the register was readied: the cashier's.
    // Its state holds the file back; nothing of it went out.
    ATill = true;
    FAnswer = TDialogueAnswer::dlaRefusedForState;
    AErrorMessage = kOpenAtTheTill;
    return false;
  }
  const bool invoice = !FAutoInvoiceCif.isEmpty();
  const QStringList params = {QStringLiteral("1"), OperatorPassword(), QStringLiteral("1"),
                              invoice ? QStringLiteral("I") : QString(), invoice ? FAutoInvoiceCif : QString()};
  TDatecsAnswer answer;
  Reach(TReceiptAttemptStage::rasOpenSent);
  FOpenWentOut = true;
  if (RunCommand(48, params, answer, AErrorMessage)) {
    Reach(TReceiptAttemptStage::rasOpenAnswered);
    if (ReadOpenedReceipt(AFailedLine, AErrorMessage)) return true;
    ATill = FReceiptGoneAtTill || AFailedLine != QLatin1StringView("76");
    return false;
  }
  AFailedLine = QStringLiteral("48,") + params.join(kTabMarker) + kTabMarker;
  FAnswer = AnswerOfFailure();
  // Refused: the register opened nothing. A receipt open now is not the
  // attempt's.
  if (FAnswer != TDialogueAnswer::dlaUnanswered && FStage == TReceiptAttemptStage::rasOpenSent)
    FStage = TReceiptAttemptStage::rasOpenRefused;
  return false;
}

bool TDatecsReceiptFileProcessor::ReadOpenedReceipt(QString& AFailedLine, QString& AErrorMessage) {
  // 76 rather than the open's own answer: which counter that answer gives
  // is not known.
  TDatecsAnswer answer;
  QString error;
  // An answer lost or garbled is asked again at once, up to three reads:
  // nothing else goes out in between. Without it, a receipt rung at the
  // till just before the open leaves the program's own receipt open for
  // good, taken for the cashier's. Time passes meanwhile: what it shows
  // must still be the receipt just opened.
  constexpr int kReads = 3;
  bool read = false;
  int asked = 0;
  for (; asked < kReads && !read; ++asked) {
    read = RunCommand(76, {}, answer, error);
    if (!read && IsDatecsErrorNumber(FLastErrorCode)) break;
  }
  if (!read) {
    // A refusal tells no number; no answer at all is a lost answer like
    // any other, and the file's sales do not go out after it.
    if (IsDatecsErrorNumber(FLastErrorCode)) {
      FOwnOpen = true;
      // The counters read now, the receipt open not counted in them: no
      // other document is issued while it is open, so it takes the numbers
      // right after them.
      TFiscalLastReceiptInfo now;
      if (FGetLastReceiptInfo(now).Success && now.LastZReportNumber == FBefore.LastZReportNumber &&
          now.LastReceiptNumber >= FBefore.LastReceiptNumber &&
          (now.TotalDocumentCounter < 0 || FBefore.TotalDocumentCounter < 0 ||
           now.TotalDocumentCounter >= FBefore.TotalDocumentCounter)) {
        FOpened = TFiscalLastReceiptInfo{now.LastReceiptNumber + 1,
                                         now.TotalDocumentCounter >= 0 ? now.TotalDocumentCounter + 1 : -1,
                                         now.LastZReportNumber};
        FPlace = FOpened;
      }
      TellPlace();
      return true;
    }
    AFailedLine = QStringLiteral("76");
    AErrorMessage = error;
    FAnswer = TDialogueAnswer::dlaUnanswered;
    return false;
  }
  FOwnOpen = true;
  // What it shows is read as the answer's: the open carried out.
  FAnswer = TDialogueAnswer::dlaCarriedOut;
  TDatecsReceiptStatus status;
  bool amounts = ReadReceiptStatusFields(answer.DataFields, true, status, error);
  if (!amounts && !ReadReceiptStatusFields(answer.DataFields, false, status, error)) return true;
  AFailedLine.clear();
  // No receipt open, as 76 and the status of its answer both tell: the
  // program's receipt voided (or closed) at the till while 76 went
  // unanswered.
  if (!status.Open && !FStatus.FiscalReceiptOpened) {
    SeenGoneAtTill();
    AErrorMessage = kGoneAtTill;
    return false;
  }
  if (!status.Open || status.Z < 1) return true;
  // 76 gives the Z period the receipt belongs to, the counters the last Z
  // closed. A number that does not fit the counters read before the file
  // is not taken for one.
  const TFiscalLastReceiptInfo opened{status.Receipt, status.Document, status.Z - 1};
  const bool documentsKnown = FBefore.TotalDocumentCounter >= 0 && opened.TotalDocumentCounter >= 0;
  // A Z report at the till between the counters and the open: the receipt
  // opened, empty and answered at once, is the first of a later period,
  // its document beyond theirs. Its place is kept for the numbers its
  // close is answered with; the counters below it are those of another
  // period, so nothing else is judged from it.
  if (opened.LastZReportNumber > FBefore.LastZReportNumber && FBefore.LastZReportNumber >= 0 && asked == 1 &&
      documentsKnown && opened.TotalDocumentCounter > FBefore.TotalDocumentCounter && opened.LastReceiptNumber > 0 &&
      amounts && status.Amount.IsZero())
    FPlace = opened;
  if (opened.LastZReportNumber != FBefore.LastZReportNumber ||
      opened.LastReceiptNumber <= FBefore.LastReceiptNumber ||
      (documentsKnown && opened.TotalDocumentCounter <= FBefore.TotalDocumentCounter))
    return true;
  // An amount in it that the attempt never sent (where the amounts do not
  // read, a sale): not the receipt its open made, left as it is (the
  // program's voided and the cashier's opened, or the program's sold on at
  // the till). A register may count its sales otherwise than read here:
  // its count alone does not decide.
  if (amounts ? !status.Amount.IsZero() : status.Sales > 0) {
    SeenGoneAtTill();
    AErrorMessage = kNotTheAttempts + QStringLiteral(" (bonul deschis are %1 vanzari)").arg(status.Sales);
    return false;
  }
  // Asked again, time has passed since the open: a document other than a
  // receipt closed between the counters and it (the program's receipt
  // voided, where voids take a number, and another opened) makes it not
  // the receipt its open made. Answered at once, it is that receipt, after
  // whatever the till did before the open.
  if (asked > 1 && documentsKnown &&
      opened.TotalDocumentCounter - FBefore.TotalDocumentCounter >
          opened.LastReceiptNumber - FBefore.LastReceiptNumber) {
    AErrorMessage = kNotTheAttempts + QStringLiteral(" (bonul deschis este documentul %1, dupa documentul %2)")
                                          .arg(opened.TotalDocumentCounter)
                                          .arg(FBefore.TotalDocumentCounter);
    return false;
  }
  FOpened = opened;
  FPlace = opened;
  TellPlace();
  return true;
}

bool TDatecsReceiptFileProcessor::SendCommands(const QStringList& ALines, int& AErrorIndex, QString& AFailedLine,
                                               QString& AErrorMessage) {
  AErrorIndex = -1;
  FOpenRefused = false;
  bool carriedOut = false;
  // A device error is its refusal: an open it refused opened nothing.
  auto openFailed = [&] {
    FOpenRefused = !carriedOut && IsDatecsErrorNumber(FLastErrorCode);
    return false;
  };
  if (!ReadStatus(AErrorMessage)) {
    FAnswer = AnswerOfFailure();
    return false;
  }
  for (int i = 0; i < ALines.size(); ++i) {
    AErrorIndex = i;
    AFailedLine = ALines[i];
    if (FCancelRequested && FCancelRequested()) {
      // Asked to stop: nothing refused, the command not sent.
      FAnswer = TDialogueAnswer::dlaUnanswered;
      AErrorMessage = FiscalCancelledMessage();
      return false;
    }
    int command = 0;
    QStringList params;
    if (!ParseDatecsCommandLine(ALines[i].trimmed(), command, params, AErrorMessage)) {
      FAnswer = TDialogueAnswer::dlaRefusedForContent;
      return false;
    }
    // What the cashier did at the till blames no line of the file.
    bool till = false;
    if ((command == 49 || command == 54) && !EnsureFiscalReceiptOpen(AFailedLine, AErrorMessage, till)) {
      if (till) AErrorIndex = -1;
      return openFailed();
    }
    // The open may have read its receipt's numbers meanwhile: the failing
    // command, if any, is this line's.
    AFailedLine = ALines[i];
    // The file's own open while a receipt it did not open is open: the
    // cashier's.
    if (command == 48 && !FOwnOpen && FStatus.FiscalReceiptOpened) {
      AErrorIndex = -1;
      FAnswer = TDialogueAnswer::dlaRefusedForState;
      AErrorMessage = kOpenAtTheTill;
      return false;
    }
    TDatecsAnswer answer;
    // The file's own cancel of its receipt: its last command.
    const bool fileCancel = command == 60 && FFileEnd == 60 && i == ALines.size() - 1;
    if (fileCancel) {
      FFileCancelSent = true;
      // Kept before it goes out: a stop of the program in the call leaves
      // its receipt, found gone at a start, the file's own cancel.
      TReceiptAttemptStep step;
      step.FileCancelSent = true;
      if (FSteps) FSteps(step);
    }
    // A close or cancel before the attempt had a receipt of its own (before
    // the file's first sale) closes or cancels nothing of it.
    const bool hadOwn = FOwnOpen;
    if (command == 56 || command == 60) FOwnOpen = false;
    if (command == 56) FFileCloseSent = true;
    // A sale or return line counts once it goes out: its answer may be lost
    // after the device carried it out.
    if (command == 49) ++FSalesSent;
    if (command == 48) FOpenWentOut = true;
    if (command != 56 && StageOfFileCommand(command) == TReceiptAttemptStage::rasCloseSent) FDocumentOfItsOwn = true;
    const TReceiptAttemptStage stageBefore = FStage;
    Reach(StageOfFileCommand(command));
    if (!RunCommand(command, params, answer, AErrorMessage)) {
      // A sale the register refused is not on the receipt: the attempt's
      // receipt never holds it, nor the whole file.
      if (command == 49 && IsDatecsErrorNumber(FLastErrorCode)) --FSalesSent;
      FAnswer = AnswerOfFailure();
      const bool refused = FAnswer != TDialogueAnswer::dlaUnanswered;
      if (command == 48 && refused && stageBefore < TReceiptAttemptStage::rasOpenSent)
        FStage = TReceiptAttemptStage::rasOpenRefused;
      if (command == 56 && refused && hadOwn && !FDocumentOfItsOwn) {
        // Refused: the receipt is not closed, still the attempt's own.
        FStage = TReceiptAttemptStage::rasCloseRefused;
        FOwnOpen = true;
      }
      return command == 48 ? openFailed() : false;
    }
    carriedOut = true;
    if (fileCancel) {
      FFileCancelled = true;
      // Answered, and no receipt open after it: the attempt's receipt voided
      // before any close of it went out.
      if (!FStatus.FiscalReceiptOpened && FStage >= TReceiptAttemptStage::rasOpenSent &&
          FStage < TReceiptAttemptStage::rasCloseSent)
        FOwnCancelConfirmed = true;
    }
    if (command == 49 && FOwnOpen) TellSaleAnswered();
    if (command == 48) Reach(TReceiptAttemptStage::rasOpenAnswered);
    if (command == 48 && !ReadOpenedReceipt(AFailedLine, AErrorMessage)) {
      if (AFailedLine.isEmpty()) AErrorIndex = -1;
      return false;
    }
    if (command == 56) {
      Reach(TReceiptAttemptStage::rasCloseAnswered);
      FFileClosed = true;
      TakeClosedReceiptNumber(answer);
    }
    if (FStatus.EndOfPaper) {
      // Carried out, and then the paper out: the register's state.
      FAnswer = TDialogueAnswer::dlaRefusedForState;
      AErrorMessage = kPaperOut;
      return false;
    }
  }
  AErrorIndex = -1;
  return true;
}

TDatecsFiscalQR TDatecsReceiptFileProcessor::CreateFiscalQR() {
  return TDatecsFiscalQR(
      [this](int ACommand, const QStringList& AParams, QString& AErrorMessage, TDatecsAnswer& AAnswer) {
        return RunCommand(ACommand, AParams, AAnswer, AErrorMessage);
      },
      FQRTiming);
}

void TDatecsReceiptFileProcessor::VerifyFiscalQR(const TDatecsFiscalQRData& AData) {
  int delta = 0;
  QString receiptDate;
  QString error;
  if (!CreateFiscalQR().Verify(AData, delta, receiptDate, error)) {
    AppLog(kDatecsQrSubject,
           QStringLiteral("Verificare Z %1 bon %2: %3").arg(AData.ZNumber).arg(AData.ReceiptNumber).arg(error),
           acGeneral, alWarning);
    return;
  }
  if (delta != 0)
    AppLog(kDatecsQrSubject,
           QStringLiteral("Ora din QR diferă de ora bonului: QR %1, bon %2, diferență %3 s (Z %4, bon %5, %6 linii, "
                          "pauză %7 ms, %8 citiri ale orei, %9 ms)")
               .arg(AData.FiscalDateTime.toString(QStringLiteral("hh:mm:ss")), receiptDate)
               .arg(delta)
               .arg(AData.ZNumber)
               .arg(AData.ReceiptNumber)
               .arg(AData.LineCount)
               .arg(AData.DelayMs)
               .arg(AData.TimeReads)
               .arg(AData.SyncMs),
           acGeneral, alWarning);
  try {
    RecordQrDelta(FStore, delta);
  } catch (const std::exception& e) {
    AppLog(kDatecsQrSubject, QStringLiteral("Statistici QR: ") + QString::fromUtf8(e.what()), acGeneral, alWarning);
  }
}

bool TDatecsReceiptFileProcessor::StillAsLeft(const TDatecsReceiptStatus& ALeft, QString& AErrorMessage) {
  TDatecsReceiptStatus now;
  if (!ReadReceiptStatus(now, AErrorMessage)) {
    FAnswer = AnswerOfFailure();
    return false;
  }
  TDialogueOpen open = TDialogueOpen::dloAnother;
  if (!now.Open)
    // A 76 that tells none open while its status shows one tells nothing.
    open = FStatus.FiscalReceiptOpened ? TDialogueOpen::dloUnread : TDialogueOpen::dloNone;
  else if (now.Z == ALeft.Z && now.Receipt == ALeft.Receipt && now.Document == ALeft.Document &&
           now.Sales == ALeft.Sales && now.Amount == ALeft.Amount && now.Paid == ALeft.Paid)
    open = TDialogueOpen::dloAttempts;
  const TDialogueAction action =
      DecideReceiptDialogue({FStage, TDialogueAnswer::dlaCarriedOut, open, TDialogueClosed::dlcUnknown});
  if (action.MayPayOrClose) return true;
  const auto money = [](const TCurrency& AValue) { return QString::number(AValue.ToDouble(), 'f', 2); };
  switch (open) {
    case TDialogueOpen::dloUnread:
      FAnswer = TDialogueAnswer::dlaUnanswered;
      AErrorMessage = QStringLiteral("Răspuns neclar la comanda 76: niciun bon deschis, dar starea casei arată unul.");
      break;
    case TDialogueOpen::dloNone:
      SeenGoneAtTill();
      FAnswer = TDialogueAnswer::dlaCarriedOut;
      AErrorMessage = kGoneAtTill;
      break;
    default:
      // Changed at the till since it was read (her discount, her sale):
      // hers to finish, never closed by the program.
      SeenGoneAtTill();
      FAnswer = TDialogueAnswer::dlaCarriedOut;
      AErrorMessage = QStringLiteral(
                          "Bonul programului s-a schimbat pe casa inainte de inchidere (casa arata bonul %1 cu %2 "
                          "vanzari, total %3, platit %4; programul l-a lasat cu %5 vanzari, total %6, platit %7); "
                          "programul nu l-a inchis.")
                          .arg(now.ReceiptText)
                          .arg(now.Sales)
                          .arg(money(now.Amount), money(now.Paid))
                          .arg(ALeft.Sales)
                          .arg(money(ALeft.Amount), money(ALeft.Paid));
      break;
  }
  return false;
}

bool TDatecsReceiptFileProcessor::FinishFiscalReceipt(QString& AErrorMessage, bool& AClosingFailed) {
  AClosingFailed = false;
  // A receipt the attempt did not open is never paid or closed.
  if (!FOwnOpen) return true;
  if (!FStatus.FiscalReceiptOpened) {
    SeenGoneAtTill();
    FAnswer = TDialogueAnswer::dlaCarriedOut;
    AErrorMessage = kGoneAtTill;
    return false;
  }
  // The close sent is on the disk before the receipt is read for it:
  // from the last read to the 56 only frames go.
  TellCloseAhead();
  const bool closed = PayAndClose(AErrorMessage, AClosingFailed);
  CloseStopped();
  return closed;
}

bool TDatecsReceiptFileProcessor::PayAndClose(QString& AErrorMessage, bool& AClosingFailed) {
  TDatecsReceiptStatus status;
  if (!ReadReceiptStatus(status, AErrorMessage)) {
    // Not read: whatever it holds, nothing is paid or closed unseen.
    FAnswer = TDialogueAnswer::dlaUnanswered;
    return false;
  }
  // No receipt open, as 76 tells after everything of the file was
  // answered, and as the status tells again: the program's receipt voided
  // (or closed) at the till. No payment and no close go out. (A 76 that
  // tells none while the status shows one tells nothing of it.)
  if (!status.Open && !StillOpenByStatus(AErrorMessage)) return false;
  // Still the attempt's own: at the place its open told. One at another
  // place is a receipt opened after the attempt's was voided at the till
  // (a command sent again may have landed in it).
  if (status.Open && FOpened &&
      (status.Z - 1 != FOpened->LastZReportNumber || status.Receipt != FOpened->LastReceiptNumber ||
       (status.Document >= 0 && FOpened->TotalDocumentCounter >= 0 &&
        status.Document != FOpened->TotalDocumentCounter))) {
    SeenGoneAtTill();
    FAnswer = TDialogueAnswer::dlaCarriedOut;
    AErrorMessage = kNotTheAttempts + QStringLiteral(" (bonul deschis are numarul %1, documentul %2)")
                                          .arg(status.ReceiptText)
                                          .arg(status.Document);
    return false;
  }
  // Every command of the file answered: the receipt comes to the whole
  // file (its count aside: a register may count its sales otherwise). One
  // at its place that comes to another amount is not closed. Within what
  // the file's discounts and markups may make a register reckon otherwise
  // (the register applies them otherwise than reckoned here), it is the
  // attempt's own, refused by the program's own check: its figures and the
  // file's are told. Beyond that it holds what the attempt did not send
  // (the program's receipt voided at the till and hers opened at its place,
  // a command sent again landing in it): not the attempt's.
  TReceiptFileFigures figures;
  BalancedFigures(figures);
  if (status.Open && !figures.Steps.empty() && !AmountWithinStep(status.Amount, figures.Steps.back()) &&
      !AmountWithinStep(status.Amount, TReceiptFileStep{figures.Steps.back().Sales, figures.Steps.back().Amount,
                                                        figures.Steps.back().Allowance + FileAdjustments()})) {
    SeenGoneAtTill();
    FAnswer = TDialogueAnswer::dlaCarriedOut;
    AErrorMessage = kNotTheAttempts + QStringLiteral(" (bonul deschis are %1 vanzari, %2)")
                                          .arg(status.Sales)
                                          .arg(QString::number(status.Amount.ToDouble(), 'f', 2));
    return false;
  }
  if (status.Open && (figures.Steps.empty() || !AmountWithinStep(status.Amount, figures.Steps.back()))) {
    FAnswer = TDialogueAnswer::dlaCheckRefused;
    TReceiptCheckRefusal refusal;
    refusal.RegisterSales = status.Sales;
    refusal.RegisterAmount = status.Amount;
    if (!figures.Steps.empty()) {
      refusal.FileSales = figures.Steps.back().Sales;
      refusal.FileAmount = figures.Steps.back().Amount;
    }
    FCheckRefused = refusal;
    AErrorMessage = QStringLiteral("Bonul deschis de program nu arata ca fisierul (") +
                    ReceiptCheckRefusalText(refusal) + QStringLiteral("); nu a fost inchis.");
    return false;
  }
  const TCurrency& amount = status.Amount;
  const TCurrency& paid = status.Paid;
  // The receipt as the program leaves it for its close: as read, paid in
  // full once the rest is paid.
  TDatecsReceiptStatus left = status;
  TDatecsAnswer answer;
  if (amount > paid) {
    left.Paid = amount;
    Reach(TReceiptAttemptStage::rasSale);
    const QStringList rest = {QStringLiteral("0"), QString()};
    if (!RunCommand(53, rest, answer, AErrorMessage)) {
      FAnswer = AnswerOfFailure();
      FProgramLine = QStringLiteral("53,0") + kTabMarker + kTabMarker;
      return false;
    }
    if (FStatus.EndOfPaper) {
      FAnswer = TDialogueAnswer::dlaRefusedForState;
      AErrorMessage = kPaperOut;
      return false;
    }
  }

  bool qrPrinted = false;
  TDatecsFiscalQRData qr;
  if (IsPrintQrEnabled(FStore)) {
    TDatecsFiscalQR printer = CreateFiscalQR();
    QString error;
    Reach(TReceiptAttemptStage::rasSale);
    qrPrinted = printer.Prepare(FReceiptLineCount, qr, error) && printer.Print(qr, error);
    if (!qrPrinted)
      AppLog(kDatecsQrSubject, QStringLiteral("Bonul se închide fără QR: ") + error, acGeneral, alWarning);
    // The QR code's wait (its pause, the clock's turn of second) lies
    // between the last read and the close: the receipt is read again
    // straight before the close, nothing else between.
    if (!StillAsLeft(left, AErrorMessage)) return false;
  }
  Reach(TReceiptAttemptStage::rasCloseSent);
  FOwnOpen = false;
  if (!RunCommand(56, {}, answer, AErrorMessage)) {
    AClosingFailed = true;
    FAnswer = AnswerOfFailure();
    FProgramLine = QStringLiteral("56");
    if (FAnswer != TDialogueAnswer::dlaUnanswered && !FDocumentOfItsOwn) {
      // Refused: the receipt is not closed, still the attempt's own.
      FStage = TReceiptAttemptStage::rasCloseRefused;
      FOwnOpen = true;
    }
    return false;
  }
  Reach(TReceiptAttemptStage::rasCloseAnswered);
  TakeClosedReceiptNumber(answer);
  // Closed: nothing after this fails the receipt.
  if (qrPrinted) {
    try {
      VerifyFiscalQR(qr);
    } catch (const std::exception& e) {
      AppLog(kDatecsQrSubject, QStringLiteral("Verificare Z %1 bon %2: %3")
                             .arg(qr.ZNumber)
                             .arg(qr.ReceiptNumber)
                             .arg(QString::fromUtf8(e.what())),
             acGeneral, alWarning);
    }
  }
  return true;
}

// ---- the two operations --------------------------------------------------------------

bool TDatecsReceiptFileProcessor::ValidateLines(const QStringList& ALines, QString& AErrorMessage,
                                                bool& AIsConversionError) {
  FCommandFailed = false;
  AErrorMessage.clear();
  AIsConversionError = false;
  QStringList lines;
  for (const QString& line : ALines) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
    lines.append(FoldDiacritics(line));
  }
  QString error;
  int index = -1;
  bool ok = PrepareLines(lines, error);
  if (ok && !CheckAndBalanceCommands(lines, error, index)) {
    ok = false;
    error = FormatLineError(index, index >= 0 && index < lines.size() ? lines[index] : QString(), error, false);
  }
  if (ok) return true;
  AErrorMessage = error;
  AIsConversionError = !FCommandFailed;
  return false;
}

bool TDatecsReceiptFileProcessor::ProgramRefused() const {
  return !FVatLoadFailed && !FCommandFailed && !(FCancelRequested && FCancelRequested());
}

TFiscalLastReceiptInfo TDatecsReceiptFileProcessor::SinceSend() const { return ReceiptCountersBefore(FBefore, FOpened); }

bool TDatecsReceiptFileProcessor::NoReceiptClosedSince() {
  if (!FNoneClosedRead) {
    TFiscalLastReceiptInfo again;
    const TFiscalLastReceiptInfo since = SinceSend();
    FNoneClosedRead = FGetLastReceiptInfo(again).Success && again.LastZReportNumber == since.LastZReportNumber &&
                      again.LastReceiptNumber == since.LastReceiptNumber;
  }
  return *FNoneClosedRead;
}

TFileCountersAfter TDatecsReceiptFileProcessor::TakeCountersAfter(bool ACounted, const TFiscalLastReceiptInfo& AAfter) {
  FCountersAfter = AAfter;
  if (!ACounted) return TFileCountersAfter::fcaUnread;
  const TFiscalLastReceiptInfo since = SinceSend();
  if (AAfter.LastReceiptNumber == since.LastReceiptNumber) return TFileCountersAfter::fcaSame;
  if (AAfter.LastZReportNumber == since.LastZReportNumber && AAfter.LastReceiptNumber == since.LastReceiptNumber + 1)
    return TFileCountersAfter::fcaOneMore;
  return TFileCountersAfter::fcaOther;
}

TFileOutcomeFacts TDatecsReceiptFileProcessor::Facts(TFileStop AStop, const TFiscalReceiptProcessInfo& AInfo) const {
  TFileOutcomeFacts facts;
  facts.Stop = AStop;
  facts.Stage = FStage;
  facts.OpenRefused = FOpenRefused;
  facts.FileCloseAnswered = FFileClosed;
  facts.FileCancelSent = FFileCancelSent;
  facts.OwnCancelConfirmed = FOwnCancelConfirmed;
  facts.GoneAtTill = FReceiptGoneAtTill;
  facts.LeftNothingOpen = AInfo.LeftNothingOpen;
  return facts;
}

TFileOutcome TDatecsReceiptFileProcessor::DecideOutcome(TFileOutcomeFacts& AFacts) {
  // Each round reads one fact the rule asked for; there are no more facts
  // to read than rounds.
  for (int round = 0;; ++round) {
    const TFileOutcome outcome = DecideReceiptFileOutcome(AFacts);
    if (outcome.Read == TFileRead::frdNone || round > 3) return outcome;
    switch (outcome.Read) {
      case TFileRead::frdClosedSince:
        AFacts.ClosedSince =
            NoReceiptClosedSince() ? TFileClosedSince::fcsNone : TFileClosedSince::fcsSomeOrUnread;
        break;
      case TFileRead::frdCountersAfter: {
        TFiscalLastReceiptInfo again;
        const bool counted = FGetLastReceiptInfo(again).Success;
        AFacts.CountersAfter = TakeCountersAfter(counted, again);
        break;
      }
      case TFileRead::frdWholeFileClosedSince:
        AFacts.WholeFileClosedSince =
            ClosedSinceIsTheWholeFileAfterARefusal() ? TFileAsk::fakYes : TFileAsk::fakNo;
        break;
      case TFileRead::frdNone:
        break;
    }
  }
}

TFiscalOperationResult TDatecsReceiptFileProcessor::Answer(TFileOutcomeFacts AFacts, const QString& AMessage,
                                                          TFiscalReceiptProcessInfo& AInfo,
                                                          TFiscalOperationResult AResult) {
  const TFileOutcome outcome = DecideOutcome(AFacts);
  return Apply(outcome, AFacts, AMessage, AInfo, std::move(AResult));
}

TFiscalOperationResult TDatecsReceiptFileProcessor::Apply(TFileOutcome AOutcome, TFileOutcomeFacts AFacts,
                                                         const QString& AMessage, TFiscalReceiptProcessInfo& AInfo,
                                                         TFiscalOperationResult AResult) {
  // The file's refusal, its message made: one that names a fault the user
  // puts right is the register's state.
  if (AOutcome.RefusedForContent && FNamesAFault && FNamesAFault(AMessage)) {
    AFacts.MessageNamesAFault = true;
    AOutcome = DecideOutcome(AFacts);
  }
  if (AOutcome.SeenGoneAtTill) SeenGoneAtTill();
  if (AOutcome.Printed) {
    if (!AOutcome.Why.isEmpty())
      AppLog(kProcessSubject, AOutcome.Why + QStringLiteral(": ") + AMessage, acGeneral, alWarning);
    if (AFacts.CountersAfter != TFileCountersAfter::fcaOneMore && AFacts.CountersAfter != TFileCountersAfter::fcaOther &&
        AFacts.CountersAfter != TFileCountersAfter::fcaSame)
      return PrintedUncounted(FBefore, AMessage, AInfo);
    const TFiscalLastReceiptInfo since = SinceSend();
    if (AOutcome.Answer == TFileAnswer::fanPrintedByCounters)
      return Printed(since, FirstAfterSend(since, FCountersAfter), AInfo);
    // The receipt its close answered: the attempt's own place, whatever the
    // till did after it (a Z report moves the counters).
    if (PrintedAtPlace(AInfo)) return Printed();
    // The receipt its close answered, not a later one rung at the till
    // before the counters were read.
    TFiscalLastReceiptInfo closed = FClosedReceiptNumber > 0 ? FirstAfterSend(since, FCountersAfter) : FCountersAfter;
    // A document counter the register did not tell now: the one its open
    // told, where that receipt is the one closed.
    if (closed.TotalDocumentCounter < 0 && FOpened && FOpened->LastReceiptNumber == closed.LastReceiptNumber &&
        FOpened->LastZReportNumber == closed.LastZReportNumber)
      closed.TotalDocumentCounter = FOpened->TotalDocumentCounter;
    return Printed(since, closed, AInfo);
  }
  if (AOutcome.NotIssued) AInfo.NotIssued = true;
  if (AOutcome.RefusedForContent) AInfo.RefusedForContent = true;
  if (AOutcome.OutcomeUnknown) AInfo.OutcomeUnknown = true;
  if (AOutcome.CancelForRegisterState) AInfo.CancelForRegisterState = true;
  if (AOutcome.TakesCheckRefusal) AInfo.CheckRefused = FCheckRefused;
  if (AOutcome.TellsNoneOpen) AInfo.LeftNothingOpen = true;
  AResult.ErrorMessage = AMessage;
  AInfo.ErrorMessage = AMessage;
  return AResult;
}

bool TDatecsReceiptFileProcessor::CleanUp(QString& ACleanup, bool AUnreadCancel, TFiscalReceiptProcessInfo& AInfo) {
  const bool clear = CancelAttemptsOpenDocuments(ACleanup, AUnreadCancel);
  if (clear) AInfo.LeftNothingOpen = true;
  if (FOwnCancelConfirmed && !NoReceiptClosedSince() && !ClosedSinceIsTheWholeFileAfterARefusal())
    FOwnCancelConfirmed = false;
  return clear;
}

QString TDatecsReceiptFileProcessor::CancelledBeforeTheClose(QString AError, bool AUnreadCancel,
                                                            TFiscalReceiptProcessInfo& AInfo) {
  QString cleanup;
  if (!CleanUp(cleanup, AUnreadCancel, AInfo) && !cleanup.isEmpty())
    AError += kCrLf + QStringLiteral("Cleanup: ") + cleanup;
  return AError;
}

bool TDatecsReceiptFileProcessor::InDialogue() const { return FOpenWentOut && !FDocumentOfItsOwn; }

TFiscalOperationResult TDatecsReceiptFileProcessor::Conclude(int AIndex, const QString& AFailedLine, QString AError,
                                                            TFiscalReceiptProcessInfo& AInfo) {
  // Its own close answered: printed, whatever failed after it.
  if (FFileClosed)
    return Answer(Facts(TFileStop::fstAfterFileClose, AInfo), FormatLineError(AIndex, AFailedLine, AError, true),
                  AInfo);
  const TRegisterRead read = ReadRegister();
  // A close left unanswered, its receipt still open at its place with
  // nothing closed since: the close was not carried out.
  if (FStage == TReceiptAttemptStage::rasCloseSent && read.Open == TDialogueOpen::dloAttempts)
    FStage = TReceiptAttemptStage::rasCloseRefused;
  const TDialogueAction action = DecideReceiptDialogue({FStage, FAnswer, read.Open, read.Closed});
  AppLog(kProcessSubject,
         QStringLiteral("Bonul nu a fost terminat (%1): %2").arg(ReceiptAttemptStageText(FStage), action.Why),
         acGeneral, alInfo);
  // The program cancels its own receipt where the rule lets it.
  QString cleanup;
  const bool cleared = action.MayCancel && CleanUp(cleanup, true, AInfo);
  TFileOutcomeFacts facts = Facts(TFileStop::fstDialogue, AInfo);
  facts.DialogueNext = action.Next;
  facts.DialogueWhose = action.Whose;
  facts.DialogueOpen = read.Open;
  facts.CancelCleared = cleared;
  facts.LastClosedIsWholeFile = read.LastClosed && LastClosedIsTheWholeFile(*read.LastClosed, SinceSend());
  const TFileOutcome outcome = DecideOutcome(facts);
  if (outcome.Printed) return Apply(outcome, facts, AError, AInfo);
  switch (outcome.Says) {
    case TFileSays::fsyOpenAtTheTill:
      if (!AError.startsWith(kOpenAtTheTill)) {
        AError = kOpenAtTheTill + kCrLf + AError;
        AIndex = -1;
      }
      break;
    case TFileSays::fsyCancelledByTheFile:
      AError = kCancelledByTheFile + kCrLf + AError;
      break;
    case TFileSays::fsyNothing:
      break;
  }
  // Seen gone at the till: said first, no line of the file blamed for it.
  const bool gone = FReceiptGoneAtTill || outcome.SeenGoneAtTill;
  if (gone && !AError.startsWith(kGoneAtTill) && !AError.startsWith(kNotTheAttempts)) {
    AError = kGoneAtTill + kCrLf + AError;
    AIndex = -1;
  }
  if (!cleanup.isEmpty()) AError = AError.isEmpty() ? cleanup : AError + kCrLf + QStringLiteral("Cleanup: ") + cleanup;
  // A command the program added to finish the receipt (the payment of the
  // rest, the close) is named as a line of the file would be.
  if (AIndex < 0 && !FProgramLine.isEmpty() && !gone)
    AError = QStringLiteral("Comanda casei: ") + FProgramLine + kCrLf + AError;
  return Apply(outcome, facts, FormatLineError(AIndex, AFailedLine, AError, true), AInfo);
}

TFiscalOperationResult TDatecsReceiptFileProcessor::SendingFailed(int AIndex, const QString& AFailedLine,
                                                                 QString AError, TFiscalReceiptProcessInfo& AInfo) {
  // A device error number is the device's refusal of that command of the
  // file; anything else (no answer, a garbled one, a broken link, a
  // cancel, the paper out after it) is not the file's fault.
  const bool refusedByDevice = IsDatecsErrorNumber(FLastErrorCode);
  // What the failed attempt left open is voided from a fresh status: the
  // last answer seen may predate an open whose answer was lost, and a
  // receipt left open would wait for the cashier, who could only print it.
  // A receipt the device shows open has not been closed.
  QString cleanup;
  if (!CleanUp(cleanup, !FFileCloseSent, AInfo) && !cleanup.isEmpty())
    AError = AError.isEmpty() ? cleanup : AError + kCrLf + QStringLiteral("Cleanup: ") + cleanup;
  // Seen gone at the till: said first, no line of the file blamed for it.
  if (FReceiptGoneAtTill && !AError.startsWith(kGoneAtTill) && !AError.startsWith(kNotTheAttempts)) {
    AError = kGoneAtTill + kCrLf + AError;
    AIndex = -1;
  }
  // The file's own close went out: the device may have issued the receipt
  // all the same, whatever failed after it.
  TFileOutcomeFacts facts = Facts(FFileCloseSent ? TFileStop::fstAfterFileClose : TFileStop::fstSending, AInfo);
  facts.RegisterRefused = refusedByDevice;
  return Answer(facts, FormatLineError(AIndex, AFailedLine, AError, true), AInfo);
}

TFiscalOperationResult TDatecsReceiptFileProcessor::CancelledByTheFile(const QStringList& ALines,
                                                                      TFiscalReceiptProcessInfo& AInfo) {
  QString cleanup;
  // A receipt still shown open after it is voided while it is the
  // attempt's own.
  AInfo.LeftNothingOpen = !FStatus.FiscalReceiptOpened && !FStatus.NonFiscalReceiptOpened;
  if (!AInfo.LeftNothingOpen) CleanUp(cleanup, false, AInfo);
  const int at = static_cast<int>(ALines.size()) - 1;
  QString message = kCancelledByTheFile;
  if (!cleanup.isEmpty()) message += kCrLf + QStringLiteral("Cleanup: ") + cleanup;
  return Answer(Facts(TFileStop::fstFileCancelled, AInfo), FormatLineError(at, ALines[at], message, false), AInfo);
}

TFiscalOperationResult TDatecsReceiptFileProcessor::FinishFailed(const QString& AError, bool AClosingFailed,
                                                                TFiscalReceiptProcessInfo& AInfo) {
  // A device error number is the device's own refusal; anything else (no
  // answer, a broken link, a cancel during the exchange) is not.
  const bool refusedByDevice = IsDatecsErrorNumber(FLastErrorCode);
  if (!AClosingFailed) {
    // The payment of the rest refused by the device with its own error is
    // a refusal of the file's amounts; a read (76) it refused, or no
    // answer, is not.
    const bool paymentRefused = refusedByDevice && FLastFailedCommand == 53;
    const QString message = CancelledBeforeTheClose(AError, !FFileCloseSent, AInfo);
    TFileOutcomeFacts facts = Facts(TFileStop::fstFinishing, AInfo);
    facts.RegisterRefused = paymentRefused;
    return Answer(facts, message, AInfo);
  }
  // The closing's answer may have been lost after the device closed the
  // receipt: its number tells; unread, it leaves open whether the device
  // closed it.
  TFiscalLastReceiptInfo again;
  const bool counted = FGetLastReceiptInfo(again).Success;
  const TFileCountersAfter after = TakeCountersAfter(counted, again);
  // Only a device that says it did not close the receipt has it cancelled.
  const QString message = after == TFileCountersAfter::fcaSame ? CancelledBeforeTheClose(AError, false, AInfo) : AError;
  TFileOutcomeFacts facts = Facts(TFileStop::fstClosing, AInfo);
  facts.RegisterRefused = refusedByDevice;
  facts.CountersAfter = after;
  return Answer(facts, message, AInfo);
}

TFiscalOperationResult TDatecsReceiptFileProcessor::PrintedAfterTheClose(TFiscalReceiptProcessInfo& AInfo) {
  if (FStage > TReceiptAttemptStage::rasNothing) Reach(TReceiptAttemptStage::rasCloseAnswered);
  TFiscalLastReceiptInfo after;
  TFiscalOperationResult afterRead;
  try {
    afterRead = FGetLastReceiptInfo(after);
  } catch (const std::exception& e) {
    afterRead = TFiscalOperationResult();
    afterRead.ErrorMessage = QString::fromUtf8(e.what());
  }
  TFileOutcomeFacts facts = Facts(TFileStop::fstClosed, AInfo);
  facts.CountersAfter = TakeCountersAfter(afterRead.Success, after);
  return Answer(facts, afterRead.Success ? QString() : afterRead.ErrorMessage, AInfo);
}

void TDatecsReceiptFileProcessor::StartAttempt() {
  FStage = TReceiptAttemptStage::rasNothing;
  FOwnCancelConfirmed = false;
  FSalesSent = 0;
  FSaleAnsweredTold = false;
  FCloseTold = false;
  FBefore = TFiscalLastReceiptInfo();
  FOpened.reset();
  FPlace.reset();
  FCountersAfter = TFiscalLastReceiptInfo();
  FOwnOpen = false;
  FReceiptGoneAtTill = false;
  FOpenWentOut = false;
  FDocumentOfItsOwn = false;
  FAnswer = TDialogueAnswer::dlaCarriedOut;
  FCheckRefused.reset();
  FProgramLine.clear();
  FFileCancelSent = false;
  FFileCancelled = false;
  FFileCloseSent = false;
  FFileClosed = false;
  FClosedReceiptNumber = 0;
  FNoneClosedRead.reset();
  FReadiedVoid.reset();
}

std::optional<TFiscalOperationResult> TDatecsReceiptFileProcessor::ReadyTheFile(const QString& AFilePath,
                                                                                 QStringList& ALines,
                                                                                 TFiscalReceiptProcessInfo& AInfo) {
  // The file is read before the device is asked anything: a file without
  // a line holds no receipt and reaches no device.
  QString error;
  if (!LoadReceiptLines(AFilePath, ALines, error)) {
    TFileOutcomeFacts facts = Facts(TFileStop::fstFileUnread, AInfo);
    facts.ProgramRefused = ProgramRefused();
    return Answer(facts, error, AInfo);
  }
  TFiscalLastReceiptInfo before;
  const TFiscalOperationResult counters = FGetLastReceiptInfo(before);
  if (!counters.Success) return Answer(Facts(TFileStop::fstCountersUnread, AInfo), counters.ErrorMessage, AInfo, counters);
  // The counters below which nothing is the attempt's: those read before
  // the file, raised to just below its own receipt once the register told
  // its numbers at the open (a receipt closed at the till in between is not
  // the attempt's). Every judgement of the attempt counts from them
  // (SinceSend).
  FBefore = before;
  // The program refuses the file for what it says, before any of it is
  // sent: not when the device could not be asked (its VAT rates), nor on a
  // cancel.
  const auto refused = [&](const QString& AMessage) {
    TFileOutcomeFacts facts = Facts(TFileStop::fstLinesRefused, AInfo);
    facts.ProgramRefused = ProgramRefused();
    return Answer(facts, AMessage, AInfo);
  };
  if (!PrepareLines(ALines, error)) return refused(error);
  int index = -1;
  if (!CheckAndBalanceCommands(ALines, error, index))
    return refused(
        FormatLineError(index, index >= 0 && index < ALines.size() ? ALines[index] : QString(), error, false));
  FReceiptLineCount = static_cast<int>(ALines.size());
  bool closedLeftOpen = false;
  const bool ready = CheckReadyToPrint(IsReportOnly(ALines), error, closedLeftOpen);
  AInfo.ReadiedVoid = FReadiedVoid;
  if (!ready) return Answer(Facts(TFileStop::fstNotReady, AInfo), error, AInfo);
  // A document left open, voided or closed to ready the register, may have
  // taken a document number after the counters were read: they are read
  // again, nothing of the file sent yet, so that the attempt's own receipt
  // is still the first document after them.
  if (closedLeftOpen) {
    TFiscalLastReceiptInfo readied;
    if (FGetLastReceiptInfo(readied).Success && readied.LastZReportNumber == FBefore.LastZReportNumber) {
      FBefore = readied;
      // Told, so that a later look counts from them too: the document the
      // readiness voided is not the attempt's. Kept at once, before the
      // open goes out: a stop of the program in the call leaves the void
      // below the counters a start judges the attempt from.
      AInfo.ReadiedCounters = readied;
      TReceiptAttemptStep step;
      step.Readied = readied;
      if (FSteps) FSteps(step);
    }
  }
  return std::nullopt;
}

TFiscalOperationResult TDatecsReceiptFileProcessor::ProcessFile(const QString& AFilePath,
                                                               TFiscalReceiptProcessInfo& AInfo) {
  AInfo = TFiscalReceiptProcessInfo();
  // An error thrown inside the attempt stops it where it stands; the error
  // goes on to the caller.
  const auto thrown = qScopeGuard([&, before = std::uncaught_exceptions()] {
    if (std::uncaught_exceptions() > before && !AInfo.Ok)
      Answer(Facts(TFileStop::fstThrown, AInfo), AInfo.ErrorMessage, AInfo);
  });
  StartAttempt();
  const TReceiptAttemptTeller attemptTeller(FStage, FOwnCancelConfirmed, FSalesSent, AInfo);
  const auto tellOpened = qScopeGuard([&] {
    AInfo.OpenedReceipt = FOpened;
    if (!AInfo.Ok) AInfo.ReceiptGoneAtTill = FReceiptGoneAtTill;
    if (!AInfo.Ok) AInfo.FileCancelSent = FFileCancelSent;
  });
  TFiscalOperationResult result;
  if (!FExecuteCommand || !FGetLastReceiptInfo) {
    result.ErrorCode = QStringLiteral("CONFIG_ERROR");
    return Answer(Facts(TFileStop::fstNotStarted, AInfo), QStringLiteral("Datecs processor is not configured."), AInfo,
                  result);
  }
  if (FCancelRequested && FCancelRequested()) {
    result.ErrorCode = FiscalErrorCode::Cancelled;
    return Answer(Facts(TFileStop::fstNotStarted, AInfo), FiscalCancelledMessage(), AInfo, result);
  }

  // 1. The file read, its counters, its lines converted and balanced, the
  // register readied.
  QStringList lines;
  if (const std::optional<TFiscalOperationResult> stop = ReadyTheFile(AFilePath, lines, AInfo)) return *stop;

  // 2. The file's commands. Where the attempt's receipt dialogue stopped
  // short of its close's answer, the register is read and the one rule of
  // the dialogue says what becomes of the file.
  int index = -1;
  QString failedLine;
  QString error;
  if (!SendCommands(lines, index, failedLine, error)) {
    if (InDialogue()) return Conclude(index, failedLine, error, AInfo);
    return SendingFailed(index, failedLine, error, AInfo);
  }
  // The file cancelled its own receipt, the cancel answered: nothing of it
  // issued, as it asked. Answered not printed, never sent again.
  if (FFileCancelled) return CancelledByTheFile(lines, AInfo);

  // 3. The receipt finished and closed: read, paid, its QR code, closed.
  if (!ReadStatus(error)) {
    FAnswer = AnswerOfFailure();
    if (InDialogue()) return Conclude(-1, QString(), error, AInfo);
    if (FFileClosed) return Answer(Facts(TFileStop::fstAfterFileClose, AInfo), error, AInfo);
    return FinishFailed(error, false, AInfo);
  }
  bool closingFailed = false;
  if (!FinishFiscalReceipt(error, closingFailed)) {
    if (InDialogue()) return Conclude(-1, QString(), error, AInfo);
    return FinishFailed(error, closingFailed, AInfo);
  }

  // 4. Every command of the file answered, its close included: printed,
  // with its own numbers.
  return PrintedAfterTheClose(AInfo);
}

TFiscalLastReceiptInfo TDatecsReceiptFileProcessor::FirstAfterSend(const TFiscalLastReceiptInfo& ABefore,
                                                                   const TFiscalLastReceiptInfo& AAfter) const {
  if (AAfter.LastZReportNumber != ABefore.LastZReportNumber) return AAfter;
  const int number = FClosedReceiptNumber > 0 ? FClosedReceiptNumber : ABefore.LastReceiptNumber + 1;
  if (number == AAfter.LastReceiptNumber) return AAfter;
  // Receipts closed after it before the counters were read: its document is
  // the one after the last before the send (nothing else is issued while a
  // receipt is open); 0 when that is not known.
  TFiscalLastReceiptInfo first = AAfter;
  first.LastReceiptNumber = number;
  first.TotalDocumentCounter = ABefore.TotalDocumentCounter >= 0 ? ABefore.TotalDocumentCounter + 1 : 0;
  return first;
}

TFiscalOperationResult TDatecsReceiptFileProcessor::Printed(const TFiscalLastReceiptInfo& ABefore,
                                                           const TFiscalLastReceiptInfo& AAfter,
                                                           TFiscalReceiptProcessInfo& AInfo) {
  AInfo.Ok = true;
  AInfo.AfterLastBillNumber = AAfter.LastReceiptNumber;
  AInfo.AfterBillCount = AAfter.TotalDocumentCounter;
  if (AAfter.LastZReportNumber == ABefore.LastZReportNumber) {
    AInfo.ZNumber = AAfter.LastZReportNumber + 1;
    AInfo.FiscalPrinted = AAfter.LastReceiptNumber != ABefore.LastReceiptNumber;
  } else {
    AInfo.ZNumber = AAfter.LastZReportNumber;
    AInfo.FiscalPrinted = false;
  }
  TFiscalOperationResult r;
  r.Success = true;
  return r;
}

bool TDatecsReceiptFileProcessor::PrintedAtPlace(TFiscalReceiptProcessInfo& AInfo) const {
  if (!FPlace || FStage < TReceiptAttemptStage::rasCloseAnswered || FPlace->LastReceiptNumber <= 0 ||
      FPlace->TotalDocumentCounter <= 0 || FPlace->LastZReportNumber < 0)
    return false;
  // A close that answered another number closed another receipt.
  if (FClosedReceiptNumber > 0 && FClosedReceiptNumber != FPlace->LastReceiptNumber) return false;
  AInfo.Ok = true;
  AInfo.FiscalPrinted = true;
  AInfo.AfterLastBillNumber = FPlace->LastReceiptNumber;
  AInfo.AfterBillCount = FPlace->TotalDocumentCounter;
  AInfo.ZNumber = FPlace->LastZReportNumber + 1;
  return true;
}

TFiscalOperationResult TDatecsReceiptFileProcessor::Printed() {
  TFiscalOperationResult r;
  r.Success = true;
  return r;
}

TFiscalOperationResult TDatecsReceiptFileProcessor::PrintedUncounted(const TFiscalLastReceiptInfo& ABefore,
                                                                    const QString& AMessage,
                                                                    TFiscalReceiptProcessInfo& AInfo) const {
  AInfo.Ok = true;
  AInfo.ErrorMessage = AMessage;
  if (PrintedAtPlace(AInfo)) {
    TFiscalOperationResult r = Printed();
    r.ErrorMessage = AMessage;
    return r;
  }
  if (FClosedReceiptNumber > 0) {
    // The close does not end the day: the Z period is that of the read
    // before the file. The receipt its open told is the one closed: its
    // document number too.
    AInfo.FiscalPrinted = true;
    AInfo.AfterLastBillNumber = FClosedReceiptNumber;
    AInfo.ZNumber = ABefore.LastZReportNumber + 1;
    if (FOpened && FOpened->LastReceiptNumber == FClosedReceiptNumber && FOpened->TotalDocumentCounter > 0)
      AInfo.AfterBillCount = FOpened->TotalDocumentCounter;
  }
  TFiscalOperationResult r;
  r.Success = true;
  r.ErrorMessage = AMessage;
  return r;
}
