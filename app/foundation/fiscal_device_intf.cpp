#include "app/foundation/fiscal_device_intf.h"

#include "app/foundation/u_com_helpers.h"

#include <QRegularExpression>

#include <algorithm>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

// ---------------------------------------------------------------------------
// Messages and results
// ---------------------------------------------------------------------------

QString FiscalCancelledMessage() { return QStringLiteral("Operația a fost anulată."); }

QString FiscalNoResponseMessage(const QString& ADetail) {
  return QStringLiteral("Casa de marcat nu răspunde (") + ADetail + QStringLiteral(").");
}

TFiscalOperationResult FiscalCancelledResult(const QString& AOperation) {
  return TFiscalOperationResult::Fail(AOperation, FiscalErrorCode::Cancelled,
                                      FiscalCancelledMessage());
}

TFiscalOperationResult FiscalNotImplementedResult(const QString& AOperation) {
  return TFiscalOperationResult::Fail(
      AOperation, FiscalErrorCode::NotImplemented,
      QStringLiteral("Operația %1 nu este disponibilă pentru acest tip de casă de marcat.")
          .arg(AOperation));
}

namespace {

QString DemangledName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

}  // namespace

TFiscalOperationResult FiscalResultFromException(const QString& AOperation,
                                                 std::exception_ptr AError) {
  try {
    if (AError) std::rethrow_exception(AError);
    return TFiscalOperationResult::Fail(AOperation, QString(), QStringLiteral("Eroare necunoscută."));
  } catch (const std::exception& e) {
    return TFiscalOperationResult::Fail(AOperation, DemangledName(typeid(e)),
                                        QString::fromUtf8(e.what()));
  } catch (...) {
    return TFiscalOperationResult::Fail(AOperation, QString(),
                                        QStringLiteral("Eroare necunoscută."));
  }
}

// ---------------------------------------------------------------------------
// TFiscalLogo
// ---------------------------------------------------------------------------

TCurrency ReceiptRoundingAllowance(int APercentLines, int APercentSubtotalGroups) {
  const std::int64_t cent = TCurrency::kUnitsPerOne / 100;
  return TCurrency::FromUnits(cent * (std::max(0, APercentLines) +
                                      std::max(0, APercentSubtotalGroups) + 1));
}

bool AmountWithinStep(const TCurrency& AAmount, const TReceiptFileStep& AStep) {
  const TCurrency difference = AAmount > AStep.Amount ? AAmount - AStep.Amount : AStep.Amount - AAmount;
  return !(difference > AStep.Allowance);
}

TOpenReceiptOwner OwnerOfOpenReceipt(const TOpenReceiptRead& ARead, const TReceiptFileFigures& AFile,
                                     int ASalesSent, const TFiscalLastReceiptInfo& ABefore) {
  if (ARead.Document >= 0 && ABefore.TotalDocumentCounter >= 0 &&
      ARead.Document > ABefore.TotalDocumentCounter + 1)
    return TOpenReceiptOwner::oroOther;
  const int total = AFile.TotalSales();
  const int sent = ASalesSent < 0 ? total : std::min(ASalesSent, total);
  // Every sale sent but the last (which may never have reached the
  // register) is on the attempt's receipt.
  const int least = ASalesSent < 0 ? 0 : std::max(0, sent - 1);
  if (!ARead.SaleNames.isEmpty() && !AFile.SaleNames.isEmpty()) {
    // A receipt holds only what was sent of the file, in its order.
    if (ARead.SaleNames.size() > sent || ARead.SaleNames.size() < least) return TOpenReceiptOwner::oroOther;
    for (qsizetype i = 0; i < ARead.SaleNames.size(); ++i)
      if (!SaleNameMatches(ARead.SaleNames[i], AFile.SaleNames[i])) return TOpenReceiptOwner::oroOther;
    const int named = static_cast<int>(ARead.SaleNames.size());
    if (!ARead.Amount) return TOpenReceiptOwner::oroOwn;
    for (const TReceiptFileStep& step : AFile.Steps)
      if (step.Sales == named && AmountWithinStep(*ARead.Amount, step)) return TOpenReceiptOwner::oroOwn;
    return TOpenReceiptOwner::oroOther;
  }
  if (!ARead.Amount) return TOpenReceiptOwner::oroCannotTell;
  bool amountOfAStep = false;
  for (const TReceiptFileStep& step : AFile.Steps) {
    if (step.Sales > sent || step.Sales < least || !AmountWithinStep(*ARead.Amount, step)) continue;
    if (ARead.Sales >= 0 && step.Sales == ARead.Sales) return TOpenReceiptOwner::oroOwn;
    amountOfAStep = true;
  }
  // A count the register gives otherwise than read here must not make the
  // program's own receipt someone else's for good.
  return amountOfAStep ? TOpenReceiptOwner::oroCannotTell : TOpenReceiptOwner::oroOther;
}

TFiscalLastReceiptInfo ReceiptCountersBefore(const TFiscalLastReceiptInfo& ABefore,
                                             const std::optional<TFiscalLastReceiptInfo>& AOpened) {
  TFiscalLastReceiptInfo before = ABefore;
  if (!AOpened || AOpened->LastZReportNumber != ABefore.LastZReportNumber) return before;
  if (AOpened->LastReceiptNumber > 0)
    before.LastReceiptNumber = std::max(before.LastReceiptNumber, AOpened->LastReceiptNumber - 1);
  if (AOpened->TotalDocumentCounter > 0 && before.TotalDocumentCounter >= 0)
    before.TotalDocumentCounter = std::max(before.TotalDocumentCounter, AOpened->TotalDocumentCounter - 1);
  return before;
}

bool CountersStillAt(const std::function<TFiscalOperationResult(TFiscalLastReceiptInfo&)>& ARead,
                     const TFiscalLastReceiptInfo& ASince, TFiscalLastReceiptInfo& ANow, QString& AWhy) {
  AWhy.clear();
  ANow = TFiscalLastReceiptInfo();
  if (!ARead || !ARead(ANow).Success) {
    AWhy = QStringLiteral("contoarele casei nu au putut fi citite");
    return false;
  }
  if (ANow.LastZReportNumber != ASince.LastZReportNumber || ANow.LastReceiptNumber != ASince.LastReceiptNumber ||
      (ANow.TotalDocumentCounter >= 0 && ASince.TotalDocumentCounter >= 0 &&
       ANow.TotalDocumentCounter != ASince.TotalDocumentCounter)) {
    AWhy = QStringLiteral("contoarele casei s-au miscat: bonul %1, documentul %2")
               .arg(ANow.LastReceiptNumber)
               .arg(ANow.TotalDocumentCounter);
    return false;
  }
  return true;
}

bool SaleNameMatches(const QString& AReadName, const QString& AFileName) {
  auto plain = [](const QString& AName) { return FoldDiacritics(AName).simplified().toUpper(); };
  const QString read = plain(AReadName);
  const QString file = plain(AFileName);
  if (read.isEmpty()) return file.isEmpty();
  return file.startsWith(read);
}

bool SalesBeginWithSent(const QStringList& AReadNames, const TReceiptFileFigures& AFile, int ASalesSent) {
  const int total = AFile.TotalSales();
  const int sent = ASalesSent < 0 ? total : std::min(ASalesSent, total);
  // Every sale sent but the last is on the attempt's receipt.
  if (ASalesSent >= 0 && AReadNames.size() < sent - 1) return false;
  const qsizetype own = std::min<qsizetype>(AReadNames.size(), sent);
  if (own > AFile.SaleNames.size()) return false;
  for (qsizetype i = 0; i < own; ++i)
    if (!SaleNameMatches(AReadNames[i], AFile.SaleNames[i])) return false;
  return true;
}

bool VoidedFirstMayBeAttempts(const QStringList& AReadNames, const TReceiptFileFigures& AFile, int ASalesSent) {
  return ASalesSent < 0 || SalesBeginWithSent(AReadNames, AFile, ASalesSent);
}

std::optional<TCurrency> PrintedAmount(const QString& AText) {
  static const QRegularExpression kAmount(QStringLiteral("^(-?)([0-9]{1,12})[.,]([0-9]{2})$"));
  const QRegularExpressionMatch m = kAmount.match(AText);
  if (!m.hasMatch()) return std::nullopt;
  const std::int64_t hundredths = m.captured(2).toLongLong() * 100 + m.captured(3).toLongLong();
  return TCurrency::FromUnits((m.captured(1).isEmpty() ? hundredths : -hundredths) *
                              (TCurrency::kUnitsPerOne / 100));
}

namespace {

// A receipt read with more sales than the attempt sent that begins with the
// sales sent, by their names, and goes on with sales that are not the
// file's next ones: the program's own receipt, more sold on it at the till
// before it was closed there. (One that goes on with the file's next sales
// may as well be the file rung again by hand: another's.)
bool SoldOnAtTheTill(const TClosedReceiptRead& ARead, const TReceiptFileFigures& AFile, int ASent) {
  const QStringList& read = ARead.SaleNames;
  const QStringList& file = AFile.SaleNames;
  if (ASent < 1 || read.size() <= ASent || file.size() < ASent) return false;
  for (qsizetype i = 0; i < ASent; ++i)
    if (!SaleNameMatches(read[i], file[i])) return false;
  for (qsizetype i = ASent; i < read.size(); ++i)
    if (i >= file.size() || !SaleNameMatches(read[i], file[i])) return true;
  return false;
}

}  // namespace

TFirstReceiptMatch MatchClosedReceipt(const TClosedReceiptRead& ARead,
                                      const TReceiptFileFigures& AFile, int ASalesSent) {
  const int total = AFile.TotalSales();
  const int sent = ASalesSent < 0 ? total : std::min(ASalesSent, total);
  if (ARead.Sales > sent || ARead.SaleNames.size() > sent)
    return SoldOnAtTheTill(ARead, AFile, sent) ? TFirstReceiptMatch::frmFirstSales
                                               : TFirstReceiptMatch::frmAnother;
  if (!ARead.SaleNames.isEmpty() && !AFile.SaleNames.isEmpty()) {
    for (qsizetype i = 0; i < ARead.SaleNames.size(); ++i)
      if (i >= AFile.SaleNames.size() || !SaleNameMatches(ARead.SaleNames[i], AFile.SaleNames[i]))
        return TFirstReceiptMatch::frmAnother;
  }
  if (!ARead.Amount || ARead.Amount->IsZero()) return TFirstReceiptMatch::frmCannotTell;
  const int readSales = ARead.Sales >= 0 ? ARead.Sales
                        : ARead.SaleNames.isEmpty() ? -1
                                                    : static_cast<int>(ARead.SaleNames.size());
  bool whole = false;
  bool part = false;
  bool near = false;
  for (std::size_t i = 0; i < AFile.Steps.size(); ++i) {
    const TReceiptFileStep& step = AFile.Steps[i];
    // A receipt is closed with a sale on it; the attempt's can hold only
    // what was sent of the file.
    if (step.Sales == 0 || step.Sales > sent) continue;
    if (readSales >= 0 && step.Sales != readSales) continue;
    if (*ARead.Amount == step.Amount)
      (i + 1 == AFile.Steps.size() ? whole : part) = true;
    else if (AmountWithinStep(*ARead.Amount, step))
      near = true;
  }
  // The whole file only by its sales' names: a hand receipt of the same
  // count and total tells the same figures.
  const bool named = !ARead.SaleNames.isEmpty() || AFile.SaleNames.isEmpty();
  if (whole && !part && !named) return TFirstReceiptMatch::frmCannotTell;
  if (whole != part) return whole ? TFirstReceiptMatch::frmWholeFile : TFirstReceiptMatch::frmFirstSales;
  if (whole || near) return TFirstReceiptMatch::frmCannotTell;
  return TFirstReceiptMatch::frmAnother;
}

TFiscalLogo TFiscalLogo::Blank(int AWidth, int AHeight) {
  TFiscalLogo logo;
  logo.Width = AWidth;
  logo.Height = AHeight;
  if (AWidth > 0 && AHeight > 0) {
    logo.Pixels.assign(static_cast<std::size_t>(AWidth) * static_cast<std::size_t>(AHeight),
                       false);
  }
  return logo;
}

bool TFiscalLogo::IsConsistent() const {
  if (Width <= 0 || Height <= 0) return Pixels.empty();
  return Pixels.size() == static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
}

// ---------------------------------------------------------------------------
// TFiscalInterruptState
// ---------------------------------------------------------------------------

void TFiscalInterruptState::BeginBackgroundEJRead() {
  std::uint64_t old = FBackgroundRead.load();
  std::uint64_t next;
  do {
    const std::uint64_t count = old & kCountMask;
    // The count cannot realistically reach 2^32 - 1; saturate rather than
    // spill into the yield bit.
    next = (old & ~kCountMask) | (count == kCountMask ? count : count + 1);
  } while (!FBackgroundRead.compare_exchange_weak(old, next));
}

void TFiscalInterruptState::EndBackgroundEJRead() {
  std::uint64_t old = FBackgroundRead.load();
  std::uint64_t next;
  do {
    const std::uint64_t count = old & kCountMask;
    next = count <= 1 ? 0 : (old & ~kCountMask) | (count - 1);
  } while (!FBackgroundRead.compare_exchange_weak(old, next));
}

void TFiscalInterruptState::RequestEJReadYield() {
  std::uint64_t old = FBackgroundRead.load();
  do {
    if ((old & kCountMask) == 0) return;  // no background read runs
  } while (!FBackgroundRead.compare_exchange_weak(old, old | kYieldBit));
}

bool TFiscalInterruptState::EJReadYieldRequested() const {
  return (FBackgroundRead.load() & kYieldBit) != 0;
}

int TFiscalInterruptState::BackgroundEJReadDepth() const {
  const std::uint64_t count = FBackgroundRead.load() & kCountMask;
  return count > 0x7fffffffu ? 0x7fffffff : static_cast<int>(count);
}

void TFiscalInterruptState::ResetCancelRequest() { FCancel.store(false); }
void TFiscalInterruptState::RequestCancel() { FCancel.store(true); }
bool TFiscalInterruptState::CancelRequested() const { return FCancel.load(); }

bool TFiscalInterruptState::StopRequested() const {
  return CancelRequested() || EJReadYieldRequested();
}

// ---------------------------------------------------------------------------
// TFiscalDeviceBase
// ---------------------------------------------------------------------------

namespace {

bool UnfitForFileName(QChar c) {
  const char16_t u = c.unicode();
  return u == u'/' || u == u'\\' || u < 0x20 || u == 0x7f;
}

}  // namespace

QString SerialNumberFileNameProblem(const QString& ASerial, bool AWholeName) {
  bool unfit = AWholeName && (ASerial == QLatin1String(".") || ASerial == QLatin1String(".."));
  QString shown;
  for (QChar c : ASerial) {
    if (UnfitForFileName(c)) {
      unfit = true;
      static constexpr char kHex[] = "0123456789ABCDEF";
      const unsigned u = c.unicode();  // below 0x80 here
      shown += QLatin1StringView("\\x");
      shown += QLatin1Char(kHex[(u >> 4) & 0xF]);
      shown += QLatin1Char(kHex[u & 0xF]);
    } else {
      shown += c;
    }
  }
  if (!unfit) return QString();
  return QStringLiteral("Numărul serial nu poate forma un nume de fișier: ") + shown;
}

TFiscalOperationResult TFiscalDeviceBase::GetXMLFileNameForZ(int AZNumber, QString& AFileName) {
  static const QString kOperation = QStringLiteral("GetXMLFileNameForZ");
  AFileName.clear();

  // The object is itself the device interface, so no lookup can fail here.
  QString serial;
  TFiscalOperationResult serialResult = GetSerialNumber(serial);
  if (!serialResult.Success) return serialResult;

  // The serial number comes from the device; it becomes part of a path in
  // the signed-file cache, so it must not leave its folder or carry control
  // characters.
  const QString problem = SerialNumberFileNameProblem(serial);
  if (!problem.isEmpty()) return TFiscalOperationResult::Fail(kOperation, QString(), problem);

  // "%s_Z%.4d.p7b": at least four digits, zero-padded (a minus sign, if
  // any, before the digits).
  char digits[16];
  std::snprintf(digits, sizeof digits, "%.4d", AZNumber);
  const QString name = serial + QStringLiteral("_Z") + QString::fromLatin1(digits) +
                       QStringLiteral(".p7b");

  AFileName = name;
  return TFiscalOperationResult::Ok(kOperation, name);
}
