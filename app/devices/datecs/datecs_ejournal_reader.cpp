#include "app/devices/datecs/datecs_ejournal_reader.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "app/devices/receipt_copy_reading.h"
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_com_helpers.h"

namespace {

const QString kNothingFound = QStringLiteral("No Datecs EJ documents found for selected range.");

// A step's success, and its failure without an error code.
TFiscalOperationResult Ok(const QString& AStep, const QString& AResponse) {
  return TFiscalOperationResult::Ok(AStep, AResponse);
}

TFiscalOperationResult Failed(const QString& AStep, const QString& AMessage) {
  return TFiscalOperationResult::Fail(AStep, QString(), AMessage);
}

// A failure that carries a command's frames.
TFiscalOperationResult FailedWith(const QString& AMessage, const TFiscalOperationResult& ACommand) {
  TFiscalOperationResult r;
  r.Success = false;
  r.ErrorMessage = AMessage;
  r.RawRequest = ACommand.RawRequest;
  r.RawResponse = ACommand.RawResponse;
  return r;
}

QString Field(const TDatecsAnswer& AAnswer, int AOffset, int APosition) {
  return AAnswer.DataFields.value(AOffset + APosition - 1);
}

// The lines of a document text (each ended by CR LF).
QStringList TextLines(const QString& AText) {
  if (AText.isEmpty()) return {};
  QStringList lines = AText.split(QStringLiteral("\r\n"));
  if (AText.endsWith(QStringLiteral("\r\n"))) lines.removeLast();
  return lines;
}

QString JoinLines(const QStringList& ALines) {
  QString text;
  for (const QString& line : ALines) text += line + QStringLiteral("\r\n");
  return text;
}

QString EscapeAttribute(const QString& AValue) {
  QString out;
  out.reserve(AValue.size());
  for (const QChar c : AValue) {
    if (c == u'&')
      out += QStringLiteral("&amp;");
    else if (c == u'"')
      out += QStringLiteral("&quot;");
    else if (c == u'<')
      out += QStringLiteral("&lt;");
    else if (c == u'>')
      out += QStringLiteral("&gt;");
    else
      out += c;
  }
  return out;
}

QString ShowDate(const QDateTime& AValue) { return AValue.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); }

const QRegularExpression& TDPattern() {
  static const QRegularExpression re(QStringLiteral("TD:(\\d{8})\\s*$"));
  return re;
}
const QRegularExpression& ReceiptPattern() {
  static const QRegularExpression re(QStringLiteral("Z:\\d+\\s+BF:\\d+"));
  return re;
}
const QRegularExpression& ReceiptNumberPattern() {
  static const QRegularExpression re(QStringLiteral("BF:(\\d+)"));
  return re;
}

}  // namespace

// ---- helpers without state ------------------------------------------------------------

QString DatecsEJAttribute(const QString& AName, const QString& AValue) {
  return QStringLiteral(" ") + AName + QStringLiteral("=\"") + EscapeAttribute(AValue) + QStringLiteral("\"");
}

QString DatecsEJDocumentTag(TDatecsEJDocumentKind AKind) {
  switch (AKind) {
    case TDatecsEJDocumentKind::dejEJDocument:
      return QStringLiteral("ej_document");
    case TDatecsEJDocumentKind::dejRaportZ:
      return QStringLiteral("raport_z");
    case TDatecsEJDocumentKind::dejBonFiscal:
      return QStringLiteral("bon_fiscal");
    case TDatecsEJDocumentKind::dejBonCui:
      return QStringLiteral("bon_cui");
    case TDatecsEJDocumentKind::dejBonNefiscal:
      return QStringLiteral("bon_nefiscal");
    case TDatecsEJDocumentKind::dejBonNumerar:
      return QStringLiteral("bon_numerar");
    case TDatecsEJDocumentKind::dejUnknown:
      break;
  }
  return QStringLiteral("datecs_document");
}

TDatecsEJDocumentKind TDatecsEJournalReader::KindFromDocType(int ADocType) {
  switch (ADocType) {
    case kDocFiscalReceipt:
      return TDatecsEJDocumentKind::dejBonFiscal;
    case kDocZReport:
      return TDatecsEJDocumentKind::dejRaportZ;
    case kDocClientReceipt:
      return TDatecsEJDocumentKind::dejBonCui;
    case kDocNonFiscal:
      return TDatecsEJDocumentKind::dejBonNefiscal;
    case kDocCash:
      return TDatecsEJDocumentKind::dejBonNumerar;
    default:
      return TDatecsEJDocumentKind::dejEJDocument;
  }
}

int TDatecsEJournalReader::AnswerOffset(const TDatecsAnswer& AAnswer) {
  return DatecsLeadingZeroShift(AAnswer.DataFields, 7);
}

QString TDatecsEJournalReader::AnswerLine(const TDatecsAnswer& AAnswer) {
  const QStringList& f = AAnswer.DataFields;
  if (f.size() > 1 && f.front().trimmed() == QLatin1StringView("0")) return f.at(1);
  return f.value(0);
}

bool TDatecsEJournalReader::IsEndOfDataError(const TFiscalOperationResult& AResult) {
  return AResult.ErrorCode.contains(QLatin1StringView("100003")) ||
         AResult.ErrorMessage.contains(QLatin1StringView("100003"));
}

bool TDatecsEJournalReader::IsNoRecordError(const TFiscalOperationResult& AResult) {
  for (const QLatin1StringView code : {QLatin1StringView("-100001"), QLatin1StringView("-105000")}) {
    if (AResult.ErrorCode.contains(code) || AResult.ErrorMessage.contains(code)) return true;
  }
  return AResult.ErrorMessage.contains(QLatin1StringView("Nu exista inreg"), Qt::CaseInsensitive) ||
         AResult.ErrorMessage.contains(QStringLiteral("Nu există înreg"), Qt::CaseInsensitive);
}

bool TDatecsEJournalReader::TryParseJournalDateTime(const QString& AText, QDateTime& AValue) {
  AValue = QDateTime();
  QString text = AText.trimmed();
  const qsizetype first = text.indexOf(u' ');
  if (first >= 0) {
    const qsizetype second = text.indexOf(u' ', first + 1);
    if (second >= 0) text = text.left(second);
  }
  static const QRegularExpression re(
      QStringLiteral("^(\\d{1,2})-(\\d{1,2})-(\\d{2}|\\d{4})(?: +(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return false;
  int year = m.captured(3).toInt();
  if (m.captured(3).size() == 2) year += 2000;
  const QDate date(year, m.captured(2).toInt(), m.captured(1).toInt());
  QTime time(0, 0, 0);
  if (m.hasCaptured(4) && !m.captured(4).isEmpty())
    time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
  if (!date.isValid() || !time.isValid()) return false;
  AValue = QDateTime(date, time);
  return true;
}

TDatecsEJDocumentKind TDatecsEJournalReader::ClassifyDocumentText(const QString& AText) {
  if (AText.contains(QLatin1StringView("FISCAL ZILNIC"), Qt::CaseInsensitive) ||
      AText.contains(QLatin1StringView("SHA-256 PENTRU Z"), Qt::CaseInsensitive))
    return TDatecsEJDocumentKind::dejRaportZ;
  if (!ReceiptPattern().match(AText).hasMatch()) return TDatecsEJDocumentKind::dejBonNefiscal;
  if (AText.contains(QLatin1StringView("CLIENT"), Qt::CaseInsensitive) &&
      AText.contains(QLatin1StringView("CIF"), Qt::CaseInsensitive))
    return TDatecsEJDocumentKind::dejBonCui;
  return TDatecsEJDocumentKind::dejBonFiscal;
}

namespace {

// Where a Datecs register prints what in a receipt's journal copy: its
// lines, the "TOTAL <amount>" line, the payments, "BON FISCAL", then the
// footer "Z:<z> BF:<n>" and the date; a receipt voided has "ANULAT" (or
// "BON ANULAT") right before its footer. A sale line is
// "<name> <amount> <VAT letter A-G>"; one whose name is its quantity
// ("<q> x <price>") is named on the line before it.
const TReceiptCopyLayout& DatecsReceiptCopyLayout() {
  static const TReceiptCopyLayout layout = [] {
    TReceiptCopyLayout l;
    l.Footer = QRegularExpression(QStringLiteral("Z:\\s*(?<z>\\d+)\\s+BF:\\s*(?<receipt>\\d+)"));
    l.MarkPlace = TCopyMarkPlace::cmpBeforeFooter;
    l.VoidMarks = {QStringLiteral("ANULAT"), QStringLiteral("BON ANULAT")};
    l.Total = QRegularExpression(
        QStringLiteral("^TOTAL\\s+(?:LEI\\s+)?(?<amount>-?\\d{1,12}[.,]\\d{2})(?:\\s+LEI)?$"));
    l.Sale = QRegularExpression(QStringLiteral("^(?<name>\\S.*?)\\s+(?<amount>-?\\d{1,12}[.,]\\d{2})\\s+[A-G]$"));
    l.QuantityName =
        QRegularExpression(QStringLiteral("^-?\\d+(?:[.,]\\d+)?\\s*[xX*]\\s*-?\\d+(?:[.,]\\d+)?\\s*=?$"));
    return l;
  }();
  return layout;
}

}  // namespace

TDatecsReceiptCopy TDatecsEJournalReader::ReadReceiptCopy(const QString& AText, const QStringList& ATextLines) {
  const TReceiptCopyRead read = ReadRegisterCopy(AText, ATextLines, DatecsReceiptCopyLayout());
  TDatecsReceiptCopy copy;
  copy.Fiscal = read.HasFooter;
  copy.Voided = read.Voided;
  copy.Z = std::max(read.Z, 0);
  copy.Receipt = std::max(read.Receipt, 0);
  if (read.Totals.size() == 1) copy.Total = read.Totals.front();
  // Sales in an order that cannot be told are read as none: the copy
  // tells its amount only.
  if (read.EntriesOrderKnown) {
    copy.SaleNames = read.SaleNames();
    copy.Sales = static_cast<int>(copy.SaleNames.size());
  }
  // Not known whether it was voided: it tells its numbers only.
  if (!read.MarksKnown) {
    copy.Voided = false;
    copy.Total.reset();
    copy.Sales = 0;
    copy.SaleNames.clear();
  }
  return copy;
}

int TDatecsEJournalReader::ExtractTDNumber(const QString& ALine) {
  const QRegularExpressionMatch m = TDPattern().match(ALine);
  if (!m.hasMatch()) return 0;
  return m.captured(1).toInt();
}

// ---- reader ---------------------------------------------------------------------------

TDatecsEJournalReader::TDatecsEJournalReader(TDatecsExecuteCommandFunc AExecuteCommand,
                                             TDatecsFormatJournalDateTimeFunc AFormatJournalDateTime,
                                             TDatecsTryParseIntegerFunc ATryParseInteger,
                                             TDatecsConnectedFunc AIsConnected,
                                             TDatecsCancelRequestedFunc ACancelRequested)
    : FExecuteCommand(std::move(AExecuteCommand)),
      FFormatJournalDateTime(std::move(AFormatJournalDateTime)),
      FTryParseInteger(std::move(ATryParseInteger)),
      FIsConnected(std::move(AIsConnected)),
      FCancelRequested(std::move(ACancelRequested)) {}

TDatecsEJournalReader::~TDatecsEJournalReader() = default;

bool TDatecsEJournalReader::Cancelled() const { return FCancelRequested && FCancelRequested(); }

bool TDatecsEJournalReader::ParseInt(const QString& AText, int& AValue) const {
  AValue = 0;
  int value = 0;
  if (!FTryParseInteger || !FTryParseInteger(AText, value)) return false;
  AValue = value;
  return true;
}

TFiscalOperationResult TDatecsEJournalReader::Execute(const QString& AStep, int ACommand, const QStringList& AParams,
                                                      TDatecsAnswer& AAnswer) {
  AAnswer = TDatecsAnswer();
  if (Cancelled()) return FiscalCancelledResult(AStep);
  TFiscalOperationResult r = FExecuteCommand(ACommand, AParams, AAnswer);
  if (!r.Success && r.ErrorCode == FiscalErrorCode::Cancelled) return FiscalCancelledResult(AStep);
  return r;
}

// ---- search, select, read, print ------------------------------------------------------

TFiscalOperationResult TDatecsEJournalReader::SearchByDate(int ADocType, const QDateTime& AStartDate,
                                                           const QDateTime& AStopDate, TDatecsEJSearchRange& ARange) {
  static const QString kStep = QStringLiteral("SearchByDate");
  ARange = TDatecsEJSearchRange();
  if (Cancelled()) return FiscalCancelledResult(kStep);
  const QString request = QStringLiteral("SearchByDate DocType=%1").arg(ADocType);
  TDatecsAnswer answer;
  TFiscalOperationResult r = Execute(
      kStep, 124, {FFormatJournalDateTime(AStartDate), FFormatJournalDateTime(AStopDate), QString::number(ADocType)},
      answer);
  if (!r.Success) {
    if (r.ErrorCode == FiscalErrorCode::Cancelled) return r;
    if (IsNoRecordError(r))
      return Ok(request, QStringLiteral("No Datecs EJ records for this DocType/date range."));
    if (ADocType == kDocCash && r.ErrorCode.trimmed() == QLatin1StringView("-112103"))
      return Ok(request, QStringLiteral("DocType not accepted by this device for EJ search."));
    r.ErrorMessage =
        QStringLiteral("Căutare în jurnalul electronic (tip document %1): %2").arg(ADocType).arg(r.ErrorMessage);
    return r;
  }
  const int offset = AnswerOffset(answer);
  static const char* const kNames[4] = {"RepFirstDoc", "FirstDoc", "RepLastDoc", "LastDoc"};
  int values[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    if (Field(answer, offset, 3 + i).trimmed().isEmpty())
      return FailedWith(QStringLiteral("Invalid Datecs EJ search response for DocType %1.").arg(ADocType), r);
  }
  for (int i = 0; i < 4; ++i) {
    const QString field = Field(answer, offset, 3 + i).trimmed();
    if (!ParseInt(field, values[i]))
      return FailedWith(QStringLiteral("Invalid %1: ").arg(QLatin1StringView(kNames[i])) + field, r);
  }
  ARange.RepFirstDoc = values[0];
  ARange.FirstDoc = values[1];
  ARange.RepLastDoc = values[2];
  ARange.LastDoc = values[3];
  return Ok(request, QStringLiteral("RepFirstDoc=%1 FirstDoc=%2 RepLastDoc=%3 LastDoc=%4")
                         .arg(values[0])
                         .arg(values[1])
                         .arg(values[2])
                         .arg(values[3]));
}

TFiscalOperationResult TDatecsEJournalReader::PrepareDocument(int ADocNum, int ADocType, TDatecsEJDocumentItem& AItem) {
  static const QString kStep = QStringLiteral("PrepareDocument");
  AItem = TDatecsEJDocumentItem();
  AItem.DocNum = ADocNum;
  AItem.DocType = ADocType;
  if (Cancelled()) return FiscalCancelledResult(kStep);
  TDatecsAnswer answer;
  TFiscalOperationResult r =
      Execute(kStep, 125, {QStringLiteral("0"), QString::number(ADocNum), QString::number(ADocType)}, answer);
  if (!r.Success) {
    if (r.ErrorCode != FiscalErrorCode::Cancelled)
      r.RawRequest = QStringLiteral("125,0 DocNum=%1 DocType=%2\r\n").arg(ADocNum).arg(ADocType) + r.RawRequest;
    return r;
  }
  const int offset = AnswerOffset(answer);
  const auto number = [&](int APosition, int& AValue) {
    const QString text = Field(answer, offset, APosition).trimmed();
    if (text.isEmpty()) return false;
    int value = 0;
    if (!ParseInt(text, value)) return false;
    AValue = value;
    return true;
  };
  number(1, AItem.EJDocNumber);
  number(2, AItem.ZNumber);
  number(3, AItem.RecNumber);
  AItem.DateText = Field(answer, offset, 4);
  number(5, AItem.RealDocType);
  number(6, AItem.ZNumber);
  QDateTime date;
  if (TryParseJournalDateTime(AItem.DateText, date)) AItem.SortDate = date;
  return Ok(kStep, QStringLiteral("DocNum=%1 DocType=%2 EJDocNumber=%3 Z=%4 Rec=%5 RealDocType=%6 Date=%7")
                       .arg(ADocNum)
                       .arg(ADocType)
                       .arg(AItem.EJDocNumber)
                       .arg(AItem.ZNumber)
                       .arg(AItem.RecNumber)
                       .arg(AItem.RealDocType)
                       .arg(AItem.DateText));
}

TFiscalOperationResult TDatecsEJournalReader::AddPreparedDocument(int ADocNum, int ADocType,
                                                                  TDatecsEJDocumentKind AKind, bool AIgnoreMissing,
                                                                  bool* AAdded) {
  static const QString kStep = QStringLiteral("AddPreparedDocument");
  if (AAdded) *AAdded = false;
  if (Cancelled()) return FiscalCancelledResult(kStep);
  TDatecsEJDocumentItem item;
  TFiscalOperationResult r = PrepareDocument(ADocNum, ADocType, item);
  if (!r.Success) {
    if (AIgnoreMissing && IsNoRecordError(r)) return Ok(kStep, QStringLiteral("No record, ignored."));
    return r;
  }
  item.Kind = AKind == TDatecsEJDocumentKind::dejEJDocument ? KindFromDocType(item.RealDocType) : AKind;
  FDocuments.push_back(item);
  if (AAdded) *AAdded = true;
  return Ok(kStep, QStringLiteral("Added DocNum=%1 DocType=%2.").arg(ADocNum).arg(ADocType));
}

TFiscalOperationResult TDatecsEJournalReader::ReadDocumentText(int ADocNum, int ADocType, QString& AText) {
  static const QString kStep = QStringLiteral("ReadDocumentText");
  AText.clear();
  if (Cancelled()) return FiscalCancelledResult(kStep);
  TDatecsEJDocumentItem item;
  const TFiscalOperationResult selected = PrepareDocument(ADocNum, ADocType, item);
  if (!selected.Success) return selected;
  QStringList lines;
  int reads = 0;
  while (reads < kMaxDocumentReads) {
    if (Cancelled()) return FiscalCancelledResult(kStep);
    ++reads;
    TDatecsAnswer answer;
    const TFiscalOperationResult r =
        Execute(kStep, 125, {QStringLiteral("1"), QString::number(ADocNum), QString::number(ADocType)}, answer);
    if (!r.Success) {
      if (r.ErrorCode == FiscalErrorCode::Cancelled) return r;
      if (IsEndOfDataError(r)) break;
      TFiscalOperationResult failed = FailedWith(QStringLiteral("Error reading Datecs EJ document DocNum=%1 DocType=%2: %3")
                                                     .arg(ADocNum)
                                                     .arg(ADocType)
                                                     .arg(r.ErrorMessage),
                                                 r);
      // Whether the device refused the line or did not answer.
      failed.ErrorCode = r.ErrorCode;
      return failed;
    }
    lines.append(AnswerLine(answer));
  }
  if (reads >= kMaxDocumentReads)
    return Failed(kStep,
                  QStringLiteral("Stopped reading Datecs EJ document DocNum=%1 DocType=%2 after %3 lines. "
                                 "Possible endless read.")
                      .arg(ADocNum)
                      .arg(ADocType)
                      .arg(kMaxDocumentReads));
  AText = JoinLines(lines);
  return Ok(kStep, QStringLiteral("DocNum=%1 DocType=%2: %3 lines").arg(ADocNum).arg(ADocType).arg(lines.size()));
}

TFiscalOperationResult TDatecsEJournalReader::PrintDocument(int ADocNum, int ADocType) {
  static const QString kStep = QStringLiteral("PrintDocument");
  if (Cancelled()) return FiscalCancelledResult(kStep);
  TDatecsAnswer answer;
  return Execute(kStep, 125, {QStringLiteral("3"), QString::number(ADocNum), QString::number(ADocType)}, answer);
}

TFiscalOperationResult TDatecsEJournalReader::GetDateForZ(int AZNumber, QDateTime& ADate) {
  static const QString kStep = QStringLiteral("GetDateForZ");
  ADate = QDateTime();
  if (Cancelled()) return FiscalCancelledResult(kStep);
  TDatecsEJDocumentItem item;
  const TFiscalOperationResult r = PrepareDocument(AZNumber, kDocZReport, item);
  if (!r.Success) return r;
  if (!TryParseJournalDateTime(item.DateText, ADate))
    return Failed(kStep, QStringLiteral("Could not parse Datecs Z %1 date: %2").arg(AZNumber).arg(item.DateText));
  return Ok(kStep, QStringLiteral("Z %1: %2").arg(AZNumber).arg(ShowDate(ADate)));
}

TFiscalOperationResult TDatecsEJournalReader::ResolveDateRangeFromZRange(int AStartZ, int AStopZ,
                                                                         QDateTime& AStartDate,
                                                                         QDateTime& AStopDate) {
  static const QString kStep = QStringLiteral("ResolveDateRangeFromZRange");
  AStartDate = QDateTime();
  AStopDate = QDateTime();
  if (Cancelled()) return FiscalCancelledResult(kStep);
  QDateTime start;
  if (AStartZ < 2) {
    start = QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0));
  } else {
    const TFiscalOperationResult r = GetDateForZ(AStartZ - 1, start);
    if (!r.Success) return r;
    start = start.addSecs(1);
  }
  QDateTime stop;
  const TFiscalOperationResult r = GetDateForZ(AStopZ, stop);
  if (!r.Success) return r;
  AStartDate = start;
  AStopDate = stop;
  return Ok(kStep, QStringLiteral("Date range from Z %1-%2 is %3 - %4")
                       .arg(AStartZ)
                       .arg(AStopZ)
                       .arg(ShowDate(start), ShowDate(stop)));
}

// ---- collections -----------------------------------------------------------------------

TFiscalOperationResult TDatecsEJournalReader::CollectZReportsByZRange(int AStartZ, int AStopZ) {
  static const QString kStep = QStringLiteral("CollectZReportsByZRange");
  if (Cancelled()) return FiscalCancelledResult(kStep);
  if (AStopZ < AStartZ) return Failed(kStep, QStringLiteral("Stop Z cannot be before start Z."));
  if (static_cast<qint64>(AStopZ) - AStartZ + 1 > kMaxRangeCount)
    return Failed(kStep, QStringLiteral("Too many Datecs Z reports requested."));
  int added = 0;
  for (int z = AStartZ; z <= AStopZ; ++z) {
    const TFiscalOperationResult r = AddPreparedDocument(z, kDocZReport, TDatecsEJDocumentKind::dejRaportZ, false);
    if (!r.Success) return r;
    ++added;
  }
  return Ok(kStep, QStringLiteral("Collected %1 Z report(s) from Z %2 - %3.").arg(added).arg(AStartZ).arg(AStopZ));
}

TFiscalOperationResult TDatecsEJournalReader::CollectFiscalReceiptsNormalByZRange(int AStartZ, int AStopZ) {
  static const QString kStep = QStringLiteral("CollectFiscalReceiptsNormalByZRange");
  if (Cancelled()) return FiscalCancelledResult(kStep);
  if (AStopZ < AStartZ) return Failed(kStep, QStringLiteral("Stop Z cannot be before start Z."));
  int added = 0;
  for (int z = AStartZ; z <= AStopZ; ++z) {
    for (int n = 1; n <= kMaxReceiptsPerZ; ++n) {
      bool one = false;
      const TFiscalOperationResult r =
          AddPreparedDocument(z * 10000 + n, kDocFiscalReceipt, TDatecsEJDocumentKind::dejBonFiscal, true, &one);
      if (!r.Success) return r;
      if (!one) break;
      ++added;
    }
  }
  return Ok(kStep,
            QStringLiteral("Collected %1 fiscal receipt(s) from Z %2 - %3.").arg(added).arg(AStartZ).arg(AStopZ));
}

TFiscalOperationResult TDatecsEJournalReader::CollectZReportsByDate(const QDateTime& AStartDate,
                                                                    const QDateTime& AStopDate) {
  static const QString kStep = QStringLiteral("CollectZReportsByDate");
  if (Cancelled()) return FiscalCancelledResult(kStep);
  TDatecsEJSearchRange range;
  const TFiscalOperationResult search = SearchByDate(kDocZReport, AStartDate, AStopDate, range);
  if (!search.Success) return search;
  const QString raw = QStringLiteral("RepFirstDoc=%1 FirstDoc=%2 RepLastDoc=%3 LastDoc=%4")
                          .arg(range.RepFirstDoc)
                          .arg(range.FirstDoc)
                          .arg(range.RepLastDoc)
                          .arg(range.LastDoc);
  if (range.RepFirstDoc <= 0 && range.FirstDoc <= 0 && range.RepLastDoc <= 0 && range.LastDoc <= 0)
    return Ok(kStep, QStringLiteral("No Z reports found. Raw range: ") + raw);

  // A range the device cannot mean is not walked number by number.
  const auto tooMany = [](int AFirst, int ALast) {
    return static_cast<qint64>(ALast) - AFirst + 1 > kMaxRangeCount;
  };
  const auto byZ = [&](int AFirst, int ALast, int& AAdded) -> TFiscalOperationResult {
    AAdded = 0;
    if (AFirst <= 0 || ALast < AFirst) return Ok(kStep, QString());
    if (tooMany(AFirst, ALast)) return Failed(kStep, QStringLiteral("Too many Datecs Z reports requested."));
    for (int z = AFirst; z <= ALast; ++z) {
      bool one = false;
      const TFiscalOperationResult r =
          AddPreparedDocument(z, kDocZReport, TDatecsEJDocumentKind::dejRaportZ, true, &one);
      if (!r.Success) return r;
      if (one) ++AAdded;
    }
    return Ok(kStep, QString());
  };

  int added = 0;
  TFiscalOperationResult r = byZ(range.FirstDoc, range.LastDoc, added);
  if (!r.Success) return r;
  if (added > 0)
    return Ok(kStep,
              QStringLiteral("Collected Z reports by direct Z range %1 - %2.").arg(range.FirstDoc).arg(range.LastDoc));
  r = byZ(range.RepFirstDoc, range.RepLastDoc, added);
  if (!r.Success) return r;
  if (added > 0)
    return Ok(kStep, QStringLiteral("Collected Z reports by Rep Z range %1 - %2.")
                         .arg(range.RepFirstDoc)
                         .arg(range.RepLastDoc));
  if (range.FirstDoc > 0 && range.LastDoc >= range.FirstDoc) {
    if (tooMany(range.FirstDoc, range.LastDoc))
      return Failed(kStep, QStringLiteral("Too many Datecs Z reports requested."));
    for (int g = range.FirstDoc; g <= range.LastDoc; ++g) {
      TDatecsEJDocumentItem item;
      const TFiscalOperationResult one = PrepareDocument(g, kDocAny, item);
      if (!one.Success) {
        if (IsNoRecordError(one)) continue;
        return one;
      }
      if (item.RealDocType != kDocZReport) continue;
      item.Kind = TDatecsEJDocumentKind::dejRaportZ;
      FDocuments.push_back(item);
      ++added;
    }
    if (added > 0)
      return Ok(kStep, QStringLiteral("Collected Z reports by global EJ scan %1 - %2.")
                           .arg(range.FirstDoc)
                           .arg(range.LastDoc));
  }
  return Ok(kStep, QStringLiteral("No Z reports found. Search range was ") + raw + QStringLiteral("."));
}

TFiscalOperationResult TDatecsEJournalReader::CollectFiscalReceiptsNormalByDate(const QDateTime& AStartDate,
                                                                                const QDateTime& AStopDate) {
  static const QString kStep = QStringLiteral("CollectFiscalReceiptsNormalByDate");
  if (Cancelled()) return FiscalCancelledResult(kStep);
  TDatecsEJSearchRange range;
  const TFiscalOperationResult search = SearchByDate(kDocFiscalReceipt, AStartDate, AStopDate, range);
  if (!search.Success) return search;
  if (range.RepFirstDoc < 1 || range.FirstDoc < 1 || range.RepLastDoc < 1 || range.LastDoc < 1)
    return Ok(kStep, QStringLiteral("No fiscal receipts found."));
  if (static_cast<qint64>(range.RepLastDoc) - range.RepFirstDoc + 1 > kMaxRangeCount)
    return Failed(kStep, QStringLiteral("Too many Datecs Z reports requested."));
  int added = 0;
  for (int z = range.RepFirstDoc; z <= range.RepLastDoc; ++z) {
    const int first = z == range.RepFirstDoc ? range.FirstDoc : 1;
    const int last = z == range.RepLastDoc ? std::min(range.LastDoc, kMaxReceiptsPerZ) : kMaxReceiptsPerZ;
    for (int n = first; n <= last; ++n) {
      bool one = false;
      const TFiscalOperationResult r =
          AddPreparedDocument(z * 10000 + n, kDocFiscalReceipt, TDatecsEJDocumentKind::dejBonFiscal, true, &one);
      if (!r.Success) return r;
      if (!one) break;
      ++added;
    }
  }
  return Ok(kStep, QStringLiteral("Collected %1 fiscal receipt(s) from Z %2 - %3.")
                       .arg(added)
                       .arg(range.RepFirstDoc)
                       .arg(range.RepLastDoc));
}

TFiscalOperationResult TDatecsEJournalReader::CollectGlobalDocumentsByDate(int ADocType, TDatecsEJDocumentKind AKind,
                                                                           const QDateTime& AStartDate,
                                                                           const QDateTime& AStopDate) {
  static const QString kStep = QStringLiteral("CollectGlobalDocumentsByDate");
  if (Cancelled()) return FiscalCancelledResult(kStep);
  TDatecsEJSearchRange range;
  const TFiscalOperationResult search = SearchByDate(ADocType, AStartDate, AStopDate, range);
  if (!search.Success) return search;
  if (range.FirstDoc < 1 || range.LastDoc < 1) return Ok(kStep, QStringLiteral("No documents found."));
  if (range.LastDoc < range.FirstDoc)
    return Failed(kStep, QStringLiteral("Invalid Datecs document range for DocType %1: %2 - %3.")
                             .arg(ADocType)
                             .arg(range.FirstDoc)
                             .arg(range.LastDoc));
  const qint64 count = static_cast<qint64>(range.LastDoc) - range.FirstDoc + 1;
  if (count > kMaxRangeCount)
    return Failed(kStep, QStringLiteral("Too many Datecs EJ documents for DocType %1: %2. Limit is %3.")
                             .arg(ADocType)
                             .arg(count)
                             .arg(kMaxRangeCount));
  int added = 0;
  for (int d = range.FirstDoc; d <= range.LastDoc; ++d) {
    bool one = false;
    const TFiscalOperationResult r = AddPreparedDocument(d, ADocType, AKind, true, &one);
    if (!r.Success) return r;
    if (one) ++added;
  }
  return Ok(kStep, QStringLiteral("Collected %1 document(s) of DocType %2 from %3 - %4.")
                       .arg(added)
                       .arg(ADocType)
                       .arg(range.FirstDoc)
                       .arg(range.LastDoc));
}

TFiscalOperationResult TDatecsEJournalReader::CollectFiscalReceiptsByDate(const QDateTime& AStartDate,
                                                                          const QDateTime& AStopDate) {
  static const QString kStep = QStringLiteral("CollectFiscalReceiptsByDate");
  if (Cancelled()) return FiscalCancelledResult(kStep);
  TFiscalOperationResult r = CollectFiscalReceiptsNormalByDate(AStartDate, AStopDate);
  if (!r.Success) return r;
  return CollectGlobalDocumentsByDate(kDocClientReceipt, TDatecsEJDocumentKind::dejBonCui, AStartDate, AStopDate);
}

TFiscalOperationResult TDatecsEJournalReader::CollectRequestedByDate(const QDateTime& AStartDate,
                                                                     const QDateTime& AStopDate, bool AIncludeZ,
                                                                     bool AIncludeFiscal, bool AIncludeNonFiscal) {
  static const QString kStep = QStringLiteral("CollectRequestedByDate");
  if (Cancelled()) return FiscalCancelledResult(kStep);
  if (AIncludeZ) {
    const TFiscalOperationResult r = CollectZReportsByDate(AStartDate, AStopDate);
    if (!r.Success) return r;
  }
  if (AIncludeFiscal) {
    const TFiscalOperationResult r = CollectFiscalReceiptsByDate(AStartDate, AStopDate);
    if (!r.Success) return r;
  }
  if (AIncludeNonFiscal) {
    TFiscalOperationResult r =
        CollectGlobalDocumentsByDate(kDocNonFiscal, TDatecsEJDocumentKind::dejBonNefiscal, AStartDate, AStopDate);
    if (!r.Success) return r;
    r = CollectGlobalDocumentsByDate(kDocCash, TDatecsEJDocumentKind::dejBonNumerar, AStartDate, AStopDate);
    if (!r.Success) return r;
  }
  return Ok(kStep, QStringLiteral("Collected %1 Datecs EJ document(s).").arg(FDocuments.size()));
}

TFiscalOperationResult TDatecsEJournalReader::CollectRequestedByZRange(int AStartZ, int AStopZ, bool AIncludeZ,
                                                                       bool AIncludeFiscal, bool AIncludeNonFiscal) {
  static const QString kStep = QStringLiteral("CollectRequestedByZRange");
  if (Cancelled()) return FiscalCancelledResult(kStep);
  if (AIncludeZ) {
    const TFiscalOperationResult r = CollectZReportsByZRange(AStartZ, AStopZ);
    if (!r.Success) return r;
  }
  if (AIncludeFiscal) {
    const TFiscalOperationResult r = CollectFiscalReceiptsNormalByZRange(AStartZ, AStopZ);
    if (!r.Success) return r;
  }
  if (AIncludeFiscal || AIncludeNonFiscal) {
    QDateTime start;
    QDateTime stop;
    TFiscalOperationResult r = ResolveDateRangeFromZRange(AStartZ, AStopZ, start, stop);
    if (!r.Success) return r;
    if (AIncludeFiscal) {
      r = CollectGlobalDocumentsByDate(kDocClientReceipt, TDatecsEJDocumentKind::dejBonCui, start, stop);
      if (!r.Success) return r;
    }
    if (AIncludeNonFiscal) {
      r = CollectGlobalDocumentsByDate(kDocNonFiscal, TDatecsEJDocumentKind::dejBonNefiscal, start, stop);
      if (!r.Success) return r;
      r = CollectGlobalDocumentsByDate(kDocCash, TDatecsEJDocumentKind::dejBonNumerar, start, stop);
      if (!r.Success) return r;
    }
  }
  return Ok(kStep, QStringLiteral("Collected %1 Datecs EJ document(s).").arg(FDocuments.size()));
}

// ---- order and output ------------------------------------------------------------------

void TDatecsEJournalReader::SortDocuments() {
  std::stable_sort(FDocuments.begin(), FDocuments.end(),
                   [](const TDatecsEJDocumentItem& a, const TDatecsEJDocumentItem& b) {
                     if (a.SortDate.isValid() && b.SortDate.isValid() && a.SortDate != b.SortDate)
                       return a.SortDate < b.SortDate;
                     if (a.ZNumber != b.ZNumber) return a.ZNumber < b.ZNumber;
                     if (a.DocNum != b.DocNum) return a.DocNum < b.DocNum;
                     return a.DocType < b.DocType;
                   });
}

void TDatecsEJournalReader::SortDocumentsByDocNum() {
  std::stable_sort(FDocuments.begin(), FDocuments.end(),
                   [](const TDatecsEJDocumentItem& a, const TDatecsEJDocumentItem& b) { return a.DocNum < b.DocNum; });
}

TFiscalOperationResult TDatecsEJournalReader::OutputDocuments(bool AShouldPrint, bool ASortByDocNum,
                                                              QString& ATextOut) {
  static const QString kStep = QStringLiteral("OutputDocuments");
  ATextOut.clear();
  if (Cancelled()) return FiscalCancelledResult(kStep);
  if (ASortByDocNum)
    SortDocumentsByDocNum();
  else
    SortDocuments();

  if (AShouldPrint) {
    int printed = 0;
    for (const TDatecsEJDocumentItem& item : FDocuments) {
      const TFiscalOperationResult r = PrintDocument(item.DocNum, item.DocType);
      if (!r.Success) return r;
      ++printed;
    }
    return Ok(kStep, QStringLiteral("Printed %1 Datecs EJ document(s).").arg(printed));
  }

  QStringList entries;
  bool first = true;
  for (const TDatecsEJDocumentItem& item : FDocuments) {
    if (!first) entries.append(QString());
    first = false;
    const QString tag = DatecsEJDocumentTag(item.Kind);
    QString open =
        QStringLiteral("<") + tag + DatecsEJAttribute(QStringLiteral("doc_num"), QString::number(item.DocNum));
    if (item.RecNumber > 0) open += DatecsEJAttribute(QStringLiteral("rec"), QString::number(item.RecNumber));
    open += QStringLiteral(">");
    entries.append(open);
    QString text;
    if (item.HasText) {
      text = item.Text;
    } else {
      const TFiscalOperationResult r = ReadDocumentText(item.DocNum, item.DocType, text);
      if (!r.Success) return r;
    }
    entries.append(text);
    entries.append(QStringLiteral("</") + tag + QStringLiteral(">"));
  }
  ATextOut = JoinLines(entries);
  return Ok(kStep, ATextOut);
}

// ---- the three operations --------------------------------------------------------------

TFiscalOperationResult TDatecsEJournalReader::ReportEJByZBillNum(int AStartBill, int AStopBill, bool AShouldPrint,
                                                                 QString& ATextOut) {
  ATextOut.clear();
  try {
    return ZBillNum(AStartBill, AStopBill, AShouldPrint, ATextOut);
  } catch (...) {
    return FiscalResultFromException(QStringLiteral("ReportEJByZBillNum"), std::current_exception());
  }
}

TFiscalOperationResult TDatecsEJournalReader::ReportEJByZNum(int AStartZ, int AStopZ, bool AIncludeZ,
                                                             bool AIncludeFiscal, bool AIncludeNonFiscal,
                                                             bool AShouldPrint, QString& ATextOut) {
  ATextOut.clear();
  try {
    return ZNum(AStartZ, AStopZ, AIncludeZ, AIncludeFiscal, AIncludeNonFiscal, AShouldPrint, ATextOut);
  } catch (...) {
    return FiscalResultFromException(QStringLiteral("ReportEJByZNum"), std::current_exception());
  }
}

TFiscalOperationResult TDatecsEJournalReader::ReportEJByDate(const QDateTime& AStartDate, const QDateTime& AStopDate,
                                                             bool AIncludeZ, bool AIncludeFiscal,
                                                             bool AIncludeNonFiscal, bool AShouldPrint,
                                                             QString& ATextOut) {
  ATextOut.clear();
  try {
    return ByDate(AStartDate, AStopDate, AIncludeZ, AIncludeFiscal, AIncludeNonFiscal, AShouldPrint, ATextOut);
  } catch (...) {
    return FiscalResultFromException(QStringLiteral("ReportEJByDate"), std::current_exception());
  }
}

TFiscalOperationResult TDatecsEJournalReader::ZNum(int AStartZ, int AStopZ, bool AIncludeZ, bool AIncludeFiscal,
                                                   bool AIncludeNonFiscal, bool AShouldPrint, QString& ATextOut) {
  static const QString kOperation = QStringLiteral("ReportEJByZNum");
  if (Cancelled()) return FiscalCancelledResult(kOperation);
  if (!FIsConnected || !FIsConnected()) return Failed(kOperation, kDatecsNotConnected);
  if (AStopZ < AStartZ) return Failed(kOperation, QStringLiteral("Stop Z cannot be before start Z."));
  if (!AIncludeZ && !AIncludeFiscal && !AIncludeNonFiscal)
    return Failed(kOperation, QStringLiteral("No Datecs EJ document type selected."));
  FDocuments.clear();
  const TFiscalOperationResult r =
      CollectRequestedByZRange(AStartZ, AStopZ, AIncludeZ, AIncludeFiscal, AIncludeNonFiscal);
  if (!r.Success) return r;
  if (FDocuments.empty()) {
    ATextOut = kNothingFound;
    return Ok(kOperation, kNothingFound);
  }
  return OutputDocuments(AShouldPrint, false, ATextOut);
}

TFiscalOperationResult TDatecsEJournalReader::ByDate(const QDateTime& AStartDate, const QDateTime& AStopDate,
                                                     bool AIncludeZ, bool AIncludeFiscal, bool AIncludeNonFiscal,
                                                     bool AShouldPrint, QString& ATextOut) {
  static const QString kOperation = QStringLiteral("ReportEJByDate");
  if (Cancelled()) return FiscalCancelledResult(kOperation);
  if (!FIsConnected || !FIsConnected()) return Failed(kOperation, kDatecsNotConnected);
  if (AStartDate > AStopDate) return Failed(kOperation, QStringLiteral("Stop date cannot be before start date."));
  if (!AIncludeZ && !AIncludeFiscal && !AIncludeNonFiscal)
    return Failed(kOperation, QStringLiteral("No Datecs EJ document type selected."));
  const QDateTime start(AStartDate.date(), QTime(0, 0, 0));
  const QDateTime stop(AStopDate.date(), QTime(23, 59, 59, 999));
  FDocuments.clear();
  const TFiscalOperationResult r = CollectRequestedByDate(start, stop, AIncludeZ, AIncludeFiscal, AIncludeNonFiscal);
  if (!r.Success) return r;
  if (FDocuments.empty()) {
    ATextOut = kNothingFound;
    return Ok(kOperation, kNothingFound);
  }
  return OutputDocuments(AShouldPrint, false, ATextOut);
}

TFiscalOperationResult TDatecsEJournalReader::ZBillNum(int AStartBill, int AStopBill, bool AShouldPrint,
                                                       QString& ATextOut) {
  static const QString kOperation = QStringLiteral("ReportEJByZBillNum");
  if (Cancelled()) return FiscalCancelledResult(kOperation);
  if (!FIsConnected || !FIsConnected()) return Failed(kOperation, kDatecsNotConnected);
  if (AStartBill <= 0) return Failed(kOperation, QStringLiteral("Invalid start EJ document number: %1.").arg(AStartBill));
  if (AStopBill < AStartBill) return Failed(kOperation, QStringLiteral("Stop document cannot be before start document."));
  if (static_cast<qint64>(AStopBill) - AStartBill + 1 > kMaxRangeCount)
    return Failed(kOperation, QStringLiteral("Too many Datecs EJ documents requested."));

  FDocuments.clear();
  QList<int> missing;
  std::map<int, TFiscalOperationResult> setAside;
  for (int d = AStartBill; d <= AStopBill; ++d) {
    if (Cancelled()) return FiscalCancelledResult(kOperation);
    TFiscalOperationResult r = AddPreparedDocument(d, kDocAny, TDatecsEJDocumentKind::dejEJDocument, false);
    if (!r.Success && IsNoRecordError(r) && (d != AStopBill || FRecoverMissingFromZ)) {
      setAside[d] = r;
      bool added = false;
      r = AddPreparedDocument(d, kDocAny, TDatecsEJDocumentKind::dejEJDocument, true, &added);
      if (r.Success && !added) missing.append(d);
    }
    if (!r.Success) return r;
  }

  QString rebuilt;
  if (!missing.isEmpty() && FRecoverMissingFromZ && !AShouldPrint) {
    for (TDatecsEJDocumentItem& item : FDocuments) {
      if (item.HasText) continue;
      QString text;
      const TFiscalOperationResult r = ReadDocumentText(item.DocNum, item.DocType, text);
      if (!r.Success) return r;
      item.Text = text;
      item.HasText = true;
    }
    const TFiscalOperationResult r = RecoverMissingDocuments(missing);
    if (!r.Success) return r;
    rebuilt = r.RawResponse;
  }

  if (missing.contains(AStopBill)) {
    const auto it = setAside.find(AStopBill);
    if (it != setAside.end()) return it->second;
  }

  QStringList skipped;
  for (const int m : missing) skipped.append(QString::number(m));
  if (FDocuments.empty()) {
    ATextOut = kNothingFound;
    return Ok(kOperation, kNothingFound);
  }
  TFiscalOperationResult out = OutputDocuments(AShouldPrint, true, ATextOut);
  if (!out.Success) return out;
  QString message;
  if (!rebuilt.isEmpty()) message = QStringLiteral("Documente recuperate din jurnalul Z: ") + rebuilt + u'.';
  if (!skipped.isEmpty()) {
    if (!message.isEmpty()) message += u' ';
    message += QStringLiteral("Documente negăsite în jurnalul casei, sărite: ") + skipped.join(QStringLiteral(", ")) +
               u'.';
  }
  out.ErrorMessage = message;
  return out;
}

// ---- recovery from Z dumps --------------------------------------------------------------

TFiscalOperationResult TDatecsEJournalReader::ReadZDump(int AZNumber, const TDatecsZDump*& ADump) {
  static const QString kStep = QStringLiteral("ReadZDump");
  ADump = nullptr;
  if (Cancelled()) return FiscalCancelledResult(kStep);
  if (const auto it = FZDumps.find(AZNumber); it != FZDumps.end()) {
    ADump = it->second.get();
    return Ok(kStep, QStringLiteral("cache"));
  }
  const QString z = QString::number(AZNumber);
  const QString type = QString::number(kDocZDump);
  TDatecsAnswer answer;
  TFiscalOperationResult r = Execute(kStep, 125, {QStringLiteral("0"), z, type}, answer);
  if (!r.Success) {
    if (r.ErrorCode != FiscalErrorCode::Cancelled)
      r.ErrorMessage = QStringLiteral("Jurnalul Z %1 (125 tip 20): %2").arg(AZNumber).arg(r.ErrorMessage);
    return r;
  }
  auto dump = std::make_unique<TDatecsZDump>();
  dump->Z = AZNumber;
  const QString firstText = Field(answer, AnswerOffset(answer), 1).trimmed();
  if (!ParseInt(firstText, dump->FirstDoc) || dump->FirstDoc <= 0)
    return FailedWith(QStringLiteral("Jurnalul Z %1: primul document lipsește din răspuns.").arg(AZNumber), r);

  while (dump->Lines.size() < kMaxDumpLines) {
    if (Cancelled()) return FiscalCancelledResult(kStep);
    const TFiscalOperationResult line = Execute(kStep, 125, {QStringLiteral("1"), z, type}, answer);
    if (!line.Success) {
      if (line.ErrorCode == FiscalErrorCode::Cancelled) return line;
      if (IsEndOfDataError(line)) {
        const QString account = QStringLiteral("Z %1: %2 lines, first document %3")
                                    .arg(AZNumber)
                                    .arg(dump->Lines.size())
                                    .arg(dump->FirstDoc);
        ADump = dump.get();
        FZDumps[AZNumber] = std::move(dump);
        return Ok(kStep, account);
      }
      TFiscalOperationResult failed = line;
      failed.ErrorMessage = QStringLiteral("Jurnalul Z %1, rândul %2: %3")
                                .arg(AZNumber)
                                .arg(dump->Lines.size() + 1)
                                .arg(line.ErrorMessage);
      return failed;
    }
    dump->Lines.append(AnswerLine(answer));
  }
  return Failed(kStep,
                QStringLiteral("Jurnalul Z %1: peste %2 rânduri, citire oprită.").arg(AZNumber).arg(kMaxDumpLines));
}

bool TDatecsEJournalReader::FindNeighbourDocument(int ADocNum, int ADirection, TDatecsEJDocumentItem& AItem) {
  const TDatecsEJDocumentItem* best = nullptr;
  qint64 bestDistance = 0;
  for (const TDatecsEJDocumentItem& item : FDocuments) {
    const bool side = ADirection < 0 ? item.DocNum < ADocNum : item.DocNum > ADocNum;
    if (!side) continue;
    const qint64 distance = std::abs(static_cast<qint64>(item.DocNum) - ADocNum);
    if (!best || distance < bestDistance) {
      best = &item;
      bestDistance = distance;
    }
  }
  if (best) {
    AItem = *best;
    return true;
  }
  for (qint64 a = static_cast<qint64>(ADocNum) + ADirection; a > 0 && std::abs(a - ADocNum) <= kNeighbourLookups;
       a += ADirection) {
    if (Cancelled()) return false;
    TDatecsEJDocumentItem item;
    const TFiscalOperationResult r = PrepareDocument(static_cast<int>(a), kDocAny, item);
    if (r.Success) {
      AItem = item;
      return true;
    }
    if (!IsNoRecordError(r)) return false;
  }
  return false;
}

TFiscalOperationResult TDatecsEJournalReader::RecoverMissingDocuments(QList<int>& AMissing) {
  static const QString kStep = QStringLiteral("RecoverMissingDocuments");
  if (Cancelled()) return FiscalCancelledResult(kStep);
  QList<int> zs;
  const auto addZ = [&zs](int AZ) {
    if (!zs.contains(AZ)) zs.append(AZ);
  };
  for (const int m : QList<int>(AMissing)) {
    if (Cancelled()) return FiscalCancelledResult(kStep);
    TDatecsEJDocumentItem neighbour;
    if (FindNeighbourDocument(m, -1, neighbour) && neighbour.ZNumber > 0)
      addZ(neighbour.ZNumber + (neighbour.RealDocType == kDocZReport ? 1 : 0));
    if (FindNeighbourDocument(m, +1, neighbour) && neighbour.ZNumber > 0) addZ(neighbour.ZNumber);
  }
  std::sort(zs.begin(), zs.end());
  QString rebuilt;
  for (const int z : zs) {
    if (AMissing.isEmpty()) break;
    const TDatecsZDump* dump = nullptr;
    const TFiscalOperationResult r = ReadZDump(z, dump);
    if (!r.Success) {
      if (r.ErrorCode == FiscalErrorCode::Cancelled) return r;
      continue;  // this Z cannot help; the others may
    }
    RecoverFromDump(*dump, AMissing, rebuilt);
  }
  return Ok(kStep, rebuilt);
}

bool TDatecsEJournalReader::RecoverFromDump(const TDatecsZDump& ADump, QList<int>& AMissing, QString& ARebuilt) {
  struct TAnchor {
    int DocNum;
    int StartLine;
    int EndLine;
  };
  const QStringList& lines = ADump.Lines;
  const int lineCount = static_cast<int>(lines.size());

  // 1. The documents whose text is known, by number.
  std::vector<const TDatecsEJDocumentItem*> known;
  for (const TDatecsEJDocumentItem& item : FDocuments)
    if (item.HasText) known.push_back(&item);
  std::stable_sort(known.begin(), known.end(),
                   [](const TDatecsEJDocumentItem* a, const TDatecsEJDocumentItem* b) { return a->DocNum < b->DocNum; });
  std::vector<QStringList> knownLines;
  knownLines.reserve(known.size());
  for (const TDatecsEJDocumentItem* item : known) knownLines.push_back(TextLines(item->Text));

  // 2. The lines that open documents: those of the known documents up to
  // their "~ ~" line, less whatever follows a TD line in any of them.
  QSet<QString> knownSet;
  for (const QStringList& doc : knownLines) {
    for (const QString& line : doc) {
      const QString t = line.trimmed();
      if (t.startsWith(QLatin1StringView("~ ~"))) break;
      if (!t.isEmpty()) knownSet.insert(t);
    }
  }
  for (const QStringList& doc : knownLines) {
    for (qsizetype i = 0; i < doc.size(); ++i) {
      if (ExtractTDNumber(doc.at(i)) == 0) continue;
      for (qsizetype k = i + 1; k < doc.size(); ++k) knownSet.remove(doc.at(k).trimmed());
    }
  }

  // 3. Where the known documents stand in the dump.
  std::vector<TAnchor> anchors{{ADump.FirstDoc - 1, -1, -1}};
  int position = 0;
  for (std::size_t i = 0; i < known.size(); ++i) {
    const QStringList& doc = knownLines[i];
    const int k = static_cast<int>(doc.size());
    if (known[i]->DocNum < ADump.FirstDoc || k == 0) continue;
    if (static_cast<qint64>(known[i]->DocNum) - anchors.back().DocNum > 1) position = anchors.back().EndLine + 2;
    for (int j = std::max(position, 0); j <= lineCount - k; ++j) {
      bool same = true;
      for (int n = 0; n < k && same; ++n) same = TrimLowRight(doc.at(n)) == TrimLowRight(lines.at(j + n));
      if (!same) continue;
      anchors.push_back({known[i]->DocNum, j, j + k - 1});
      position = j + k;
      break;
    }
  }

  // 4. Each missing document between its neighbours, from the last.
  // The first line from AFrom to ATo that ends with "TD:" ANumber, or that
  // opens a document; -1 when there is none.
  const auto firstWithTD = [&](int AFrom, int ATo, int ANumber) {
    for (int i = AFrom; i <= ATo; ++i)
      if (ExtractTDNumber(lines.at(i)) == ANumber) return i;
    return -1;
  };
  const auto firstOpening = [&](int AFrom, int ATo) {
    for (int i = AFrom; i <= ATo; ++i)
      if (knownSet.contains(lines.at(i).trimmed())) return i;
    return -1;
  };
  bool any = false;
  for (qsizetype idx = AMissing.size() - 1; idx >= 0; --idx) {
    const int m = AMissing.at(idx);
    if (m < ADump.FirstDoc) continue;
    const TAnchor* prev = nullptr;
    const TAnchor* next = nullptr;
    for (const TAnchor& a : anchors)
      if (a.DocNum < m) prev = &a;
    for (const TAnchor& a : anchors) {
      if (a.DocNum > m) {
        next = &a;
        break;
      }
    }
    if (!prev) continue;
    const int from = prev->EndLine + 1;
    const int to = next ? next->StartLine - 1 : lineCount - 1;
    if (to < from) continue;

    int start = from;
    int end = to;
    if (!(next && next->DocNum - prev->DocNum == 2)) {
      const int t = firstWithTD(from, to, m);
      if (t < 0) continue;
      if (m != prev->DocNum + 1) {
        const int c = firstWithTD(from, t - 1, m - 1);
        if (c < 0) continue;
        const int opening = firstOpening(c + 1, t - 1);
        start = opening >= 0 ? opening : t;
      }
      if (!(next && next->DocNum == m + 1)) {
        const int opening = firstOpening(t + 1, to);
        if (opening >= 0) end = opening - 1;
      }
      if (start < from || t < start || end < t) continue;
    }

    // 5. Nothing of another document inside.
    bool clean = true;
    for (int i = start; i <= end && clean; ++i) {
      const int td = ExtractTDNumber(lines.at(i));
      clean = td == 0 || td == m;
    }
    if (!clean) continue;

    // 6. The rebuilt document.
    TDatecsEJDocumentItem item;
    item.DocNum = m;
    item.DocType = kDocAny;
    item.ZNumber = ADump.Z;
    item.Text = JoinLines(lines.mid(start, end - start + 1));
    item.HasText = true;
    item.Kind = ClassifyDocumentText(item.Text);
    if (item.Kind == TDatecsEJDocumentKind::dejBonFiscal || item.Kind == TDatecsEJDocumentKind::dejBonCui) {
      const QRegularExpressionMatch bf = ReceiptNumberPattern().match(item.Text);
      if (bf.hasMatch()) {
        bool ok = false;
        const int rec = bf.captured(1).toInt(&ok);
        item.RecNumber = ok ? rec : 0;
      }
    } else if (item.Kind == TDatecsEJDocumentKind::dejRaportZ) {
      item.RecNumber = ADump.Z;
    } else {
      item.RecNumber = m;
    }
    FDocuments.push_back(item);
    AMissing.removeAt(idx);
    if (!ARebuilt.isEmpty()) ARebuilt += QStringLiteral(", ");
    ARebuilt += QStringLiteral("%1 (Z %2)").arg(m).arg(ADump.Z);
    any = true;
  }
  return any;
}
