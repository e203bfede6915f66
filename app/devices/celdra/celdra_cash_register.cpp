#include "app/devices/celdra/celdra_cash_register.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/devices/celdra/driver_library.h"
#include "app/devices/celdra/i_receipt_config.h"
#include "app/devices/whole_file_write.h"
#include "app/foundation/u_criticals.h"

namespace B = IFiscalDeviceBinding;
namespace C = IReceiptConfig;

namespace {

// ---------------------------------------------------------------------------
// Class state
// ---------------------------------------------------------------------------

struct TState {
  bool Fiscalized = true;
  bool NonZeroDailyReport = true;
  bool ZReportNeeded = true;
  QString SerialNumber;
  QString OperatorPassword;
  QString Model;
  QString FiscalCode;
  QString FiscalMemoryNumber;
  QString HeaderText;
};

std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}

TState& State() {
  static TState state;
  return state;
}

template <class T>
T ReadState(T TState::*AField) {
  std::lock_guard guard(StateLock());
  return State().*AField;
}

template <class T>
void WriteState(T TState::*AField, const T& AValue) {
  std::lock_guard guard(StateLock());
  State().*AField = AValue;
}

// ---------------------------------------------------------------------------
// Status lists
// ---------------------------------------------------------------------------

enum class TStatusList { Critical, NonCritical, Info };

struct TStatusText {
  int Flag;
  TStatusList List;
  int Order;
  const char* Text;
};

constexpr TStatusText kStatusTexts[] = {
    {0, TStatusList::Critical, 17, "Memoria fiscala este doar pentru citire"},
    {1, TStatusList::Critical, 13, "S-a intrerupt alimentarea in timpul unui bon fiscal deschis"},
    {2, TStatusList::Critical, 1, "Imprimanta nu este gata sau este supraincalzita"},
    {3, TStatusList::Critical, 14, "Ora setata este incorecta"},
    {4, TStatusList::Critical, 15, "Data setata este incorecta"},
    {5, TStatusList::Info, 1, "RAM-ul a fost resetat"},
    {6, TStatusList::Critical, 7, "Eroare hardware la data/ora"},
    {7, TStatusList::Critical, 2, "Imprimanta nu este gata sau lipseste hartia"},
    {8, TStatusList::Critical, 16, "Depasire in registrele de rapoarte"},
    {9, TStatusList::Critical, 8,
     "Blocare 24 de ore de la prima vanzare pe Z curent\r\n    (Trebuie listat raportul Z)"},
    {10, TStatusList::Info, 2, "Raportul zilnic are valoare diferita de zero"},
    {11, TStatusList::Info, 3, "Raportul pe articole are valoare diferita de zero"},
    {12, TStatusList::Info, 4, "Raportul pe operatori are valoare diferita de zero"},
    {14, TStatusList::Critical, 18, "Un bon nefiscal este deschis"},
    {15, TStatusList::Critical, 19, "Un bon fiscal este deschis"},
    {16, TStatusList::Info, 5, "Mod bon standard activ"},
    {17, TStatusList::Info, 6, "TVA inclus in bon"},
    {18, TStatusList::NonCritical, 2, "Jurnalul electronic este aproape plin"},
    {19, TStatusList::Critical, 3, "Jurnalul electronic este PLIN"},
    {20, TStatusList::Critical, 5, "Modul de memorie fiscala lipsa"},
    {21, TStatusList::Critical, 4, "Eroare memorie fiscala"},
    {22, TStatusList::Critical, 6, "Memoria fiscala este PLINA"},
    {23, TStatusList::NonCritical, 3, "Memoria fiscala este aproape plina"},
    {24, TStatusList::Info, 7, "Configurare cu separator zecimal activa"},
    {25, TStatusList::Info, 8, "Memoria fiscala este fiscalizata"},
    {26, TStatusList::Info, 9, "Memoria fiscala este produsa/initializata"},
    {27, TStatusList::Info, 10, "Cutter automat activ"},
    {28, TStatusList::Info, 11, "Gestionare afisaj extern activata"},
    {29, TStatusList::Info, 14, "Afisajul clientului lipseste"},
    {30, TStatusList::Info, 12, "Sertarul de bani se deschide automat"},
    {31, TStatusList::Info, 13, "Logo client tiparit pe bon"},
    {32, TStatusList::Critical, 20, "Jumper service activ"},
    {33, TStatusList::Critical, 11, "Circuit de securitate lipsa"},
    {34, TStatusList::Critical, 12, "Certificate lipsa"},
    {35, TStatusList::Critical, 10, "Cardul SD nu raspunde"},
    {36, TStatusList::Critical, 9, "Card SD gresit"},
    {37, TStatusList::NonCritical, 1, "Hartia este aproape terminata"},
};

// A flag is set when its byte is neither 0 nor the character '0'.
bool FlagSet(const B::StatusRes& AStatus, int AFlag) {
  const std::uint8_t value = AStatus.*B::kStatusFlags[AFlag];
  return value != 0 && value != '0';
}

void FillStatusLists(const B::StatusRes& AStatus, TStatusLists& ALists) {
  std::vector<const TStatusText*> set;
  for (const TStatusText& entry : kStatusTexts) {
    if (FlagSet(AStatus, entry.Flag)) set.push_back(&entry);
  }
  std::stable_sort(set.begin(), set.end(), [](const TStatusText* a, const TStatusText* b) {
    return a->Order < b->Order;
  });
  for (const TStatusText* entry : set) {
    const QString text = QString::fromUtf8(entry->Text);
    switch (entry->List) {
      case TStatusList::Critical: ALists.Critical.append(text); break;
      case TStatusList::NonCritical: ALists.NonCritical.append(text); break;
      case TStatusList::Info: ALists.Info.append(text); break;
    }
  }
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// The library's message, or AFallback when it gave none.
QString MessageOr(const char* AMessage, const QString& AFallback) {
  QString text = DriverText::FromAnsi(AMessage);
  if (text.isEmpty()) text = AFallback;
  return text;
}
QString MessageOr(const char* AMessage, const char* AFallback) {
  return MessageOr(AMessage, QString::fromUtf8(AFallback));
}

// The same for IFD21 and IFD68, whose messages are read as UTF-8 first.
QString Utf8MessageOr(const char* AMessage, const char* AFallback) {
  QString text = DriverText::FromUtf8ElseAnsi(AMessage);
  if (text.isEmpty()) text = QString::fromUtf8(AFallback);
  return text;
}

// The date part as "ddmmyy".
QString DateText(const QDate& ADate) {
  return QString::asprintf("%02d%02d%02d", ADate.day(), ADate.month(), ADate.year() % 100);
}

// A device number rounded down to an int; out-of-range values are clamped,
// a value that is not a number gives 0.
int FloorToInt(double AValue) {
  if (std::isnan(AValue)) return 0;
  const double floored = std::floor(AValue);
  if (floored <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (floored >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(floored);
}

// The speed text as an integer; anything but an optional sign and decimal
// digits (blanks around them allowed) raises std::invalid_argument.
int SpeedToInt(const QString& AText) {
  const std::string text = AText.trimmed().toStdString();
  int value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (text.empty() || ec != std::errc() || ptr != end)
    throw std::invalid_argument("'" + AText.toStdString() + "' is not a valid integer value");
  return value;
}

// Sets the busy-ping limit to ALimit for the life of the object and puts
// the earlier one back on every path.
class TPingLimitScope {
 public:
  explicit TPingLimitScope(std::int32_t ALimit) : FSaved(C::IRC13()) { C::IRC61(ALimit); }
  ~TPingLimitScope() {
    try {
      C::IRC61(FSaved);
    } catch (...) {
      // IRC61 was bound in the constructor; nothing more can be done here.
    }
  }
  TPingLimitScope(const TPingLimitScope&) = delete;
  TPingLimitScope& operator=(const TPingLimitScope&) = delete;

 private:
  std::int32_t FSaved;
};

// The common ending of the two signed-file reads.
bool SaveSignedFile(bool AOk, const char* AMessage, const unsigned char* AData,
                    std::uint32_t ALength, const QString& ASavePath, const char* AFallback,
                    const QString& AEmptyText, QString& AErrorMessage) {
  if (!AOk) {
    AErrorMessage = MessageOr(AMessage, AFallback);
    return false;
  }
  if (!AData || ALength == 0) {
    AErrorMessage = AEmptyText;
    return false;
  }
  // Copy at once: the block lives in the library until its next command.
  const std::vector<unsigned char> copy(AData, AData + ALength);
  QString reason;
  if (!WriteFileWhole(ASavePath, copy.data(), ALength, reason)) {
    AErrorMessage = QStringLiteral("Failed to save XML file: ") + reason;
    return false;
  }
  return true;
}

constexpr const char* kFmReportFallback = "Unknown error while reading FM report.";

// Byte-block result: the text on success without printing, else the message.
bool FinishReport(bool AOk, bool AShouldPrint, const char* AMessage, const unsigned char* AData,
                  std::uint32_t ALength, QString& ATextOut, QString& AErrorMessage) {
  if (AOk) {
    if (!AShouldPrint) ATextOut = DriverText::FromAnsiBytes(AData, ALength);
    return true;
  }
  AErrorMessage = MessageOr(AMessage, kFmReportFallback);
  return false;
}

std::uint8_t DocumentFlags(bool AIncludeFiscalReceipt) {
  return static_cast<std::uint8_t>(0x40 | (AIncludeFiscalReceipt ? 0x03 : 0));
}

B::OptionStorageReport StorageOption(bool AShouldPrint) {
  return AShouldPrint ? B::kStoragePrint : B::kStorageRead;
}

QString DepartmentFallback(double ADepartment) {
  return QStringLiteral("Error reading department ") + QString::number(ADepartment, 'g', 15) +
         QStringLiteral(" (no error message).");
}

}  // namespace

// ---------------------------------------------------------------------------

void TStatusLists::Init() {
  Critical.clear();
  NonCritical.clear();
  Info.clear();
}

bool TCeldraCashRegister::GetFiscalized() { return ReadState(&TState::Fiscalized); }
void TCeldraCashRegister::SetFiscalized(bool AValue) { WriteState(&TState::Fiscalized, AValue); }
bool TCeldraCashRegister::GetNonZeroDailyReport() { return ReadState(&TState::NonZeroDailyReport); }
void TCeldraCashRegister::SetNonZeroDailyReport(bool AValue) {
  WriteState(&TState::NonZeroDailyReport, AValue);
}
bool TCeldraCashRegister::GetZReportNeeded() { return ReadState(&TState::ZReportNeeded); }
void TCeldraCashRegister::SetZReportNeeded(bool AValue) {
  WriteState(&TState::ZReportNeeded, AValue);
}
QString TCeldraCashRegister::GetSerialNumber() { return ReadState(&TState::SerialNumber); }
void TCeldraCashRegister::SetSerialNumber(const QString& AValue) {
  WriteState(&TState::SerialNumber, AValue);
}
QString TCeldraCashRegister::GetModel() { return ReadState(&TState::Model); }
QString TCeldraCashRegister::GetFiscalCode() { return ReadState(&TState::FiscalCode); }
QString TCeldraCashRegister::GetFiscalMemoryNumber() {
  return ReadState(&TState::FiscalMemoryNumber);
}
QString TCeldraCashRegister::GetHeaderText() { return ReadState(&TState::HeaderText); }
QString TCeldraCashRegister::GetOperatorPassword() { return ReadState(&TState::OperatorPassword); }

// ---- Connection ------------------------------------------------------------

bool TCeldraCashRegister::SetConnection(const QString& ComPort, const QString& ComSpeed,
                                        QString& ErrorMessage) {
  C::IRC50(1);
  C::IRC61(1000);
  C::IRC57(10000);
  C::IRC58(20000);
  C::IRC62(2);
  const char* message = nullptr;
  B::IFD80(&message);
  C::IRC48(0);
  // The name goes to the library in its code page and must come back as
  // given: a name it cannot hold whole, or with characters the code page
  // lacks, would open another port or none. Said now, at the set-up.
  const QByteArray port = DriverText::Ansi(ComPort);
  const bool representable = DriverText::FromAnsi(port.constData()) == ComPort && !port.contains('\0');
  bool taken = representable && C::IRC53(port.constData()) != 0;
  if (taken) {
    // A library that cuts a long name without saying so: the name it holds
    // tells.
    try {
      const char* held = C::IRC5();
      taken = held != nullptr && port == QByteArray(held);
    } catch (const std::exception&) {
      // A library without the getter refuses what it cannot hold.
    }
  }
  if (!taken) {
    C::IRC53("");  // no earlier port left to open
    ErrorMessage = PortNameRefusedText(ComPort, representable);
    C::IRC54(SpeedToInt(ComSpeed));
    return false;
  }
  C::IRC54(SpeedToInt(ComSpeed));
  return true;
}

QString TCeldraCashRegister::PortNameRefusedText(const QString& APort, bool ARepresentable) {
  return QStringLiteral("Portul serial „%1” nu poate fi folosit de biblioteca Celdra: ").arg(APort) +
         (ARepresentable ? QStringLiteral("numele are %1 de caractere, iar biblioteca primește cel mult %2.")
                               .arg(DriverText::Ansi(APort).size())
                               .arg(kLongestPortName)
                         : QStringLiteral("numele are caractere pe care biblioteca nu le poate primi.")) +
         QStringLiteral(" Alegeți portul cu alt nume (de exemplu /dev/ttyUSB0) sau faceți o legătură cu un nume "
                        "mai scurt.");
}

bool TCeldraCashRegister::SetConnectionTcp(const QString& Host, int Port,
                                           const QString& TcpPassword, QString& ErrorMessage) {
  C::IRC50(1);
  C::IRC61(1000);
  C::IRC103(10000);
  C::IRC104(20000);
  const char* message = nullptr;
  B::IFD80(&message);
  C::IRC48(3);
  const QByteArray host = DriverText::Ansi(Host);
  if (C::IRC97(host.constData()) == 0) {
    ErrorMessage = QStringLiteral("set_LAN_IP_ADDRESS Error");
    return false;
  }
  C::IRC98(Port);
  const QByteArray password = DriverText::Ansi(TcpPassword);
  if (C::IRC99(password.constData()) == 0) {
    ErrorMessage = QStringLiteral("set_LAN_PASSWORD Error");
    return false;
  }
  return true;
}

void TCeldraCashRegister::Disconnect() {
  const char* message = nullptr;
  B::IFD80(&message);
}

void TCeldraCashRegister::SetFiscalPrintingStyle(bool Postponed) { C::IRC93(Postponed ? 2 : 0); }

bool TCeldraCashRegister::TestConnectionFast(QString& ErrorMessage) {
  ErrorMessage.clear();
  const char* serial = nullptr;
  const char* message = nullptr;
  if (B::IFD25(&serial, &message)) return true;
  ErrorMessage = DriverText::FromAnsi(message);
  return false;
}

int TCeldraCashRegister::ProbeTcpHost(const QString& AIp, int APort, const QString& ATcpPassword,
                                      int ATimeoutMs) {
  const QByteArray ip = DriverText::Ansi(AIp);
  const QByteArray password = DriverText::Ansi(ATcpPassword);
  return C::IRC108(ip.constData(), APort, password.constData(), ATimeoutMs);
}

int TCeldraCashRegister::ProbeTcpHostEx(const QString& AIp, int APort,
                                        const QString& ATcpPassword, int ATimeoutMs,
                                        int& AWsaError) {
  AWsaError = 0;
  const QByteArray ip = DriverText::Ansi(AIp);
  const QByteArray password = DriverText::Ansi(ATcpPassword);
  std::int32_t wsa = 0;
  const int result = C::IRC109(ip.constData(), APort, password.constData(), ATimeoutMs, &wsa);
  AWsaError = wsa;
  return result;
}

// ---- Operator password -------------------------------------------------------

bool TCeldraCashRegister::SetOperatorPassword(const QString& NewPass, QString& ErrorMessage) {
  const std::int32_t result = C::IRC51(DriverText::Utf16(NewPass));
  if (result == 0) {
    ErrorMessage = QString::asprintf("set_OPER_PASS failed with code %d", result);
    return false;
  }
  WriteState(&TState::OperatorPassword, NewPass);
  return true;
}

bool TCeldraCashRegister::ReadOperatorPassword(QString& ErrorMessage) {
  ErrorMessage.clear();
  B::OperatorNamePasswordRes operatorData{};
  const char* message = nullptr;
  if (!B::IFD82(1.0, &operatorData, &message)) {
    ErrorMessage = MessageOr(message, "ReadOperatorNamePassword failed (no error provided).");
    return false;
  }
  const QString devicePassword = DriverText::FromAnsi(operatorData.operPass);
  const QString libraryPassword = DriverText::FromUtf16(C::IRC3());
  if (devicePassword == libraryPassword) return true;
  return SetOperatorPassword(devicePassword, ErrorMessage);
}

// ---- Identity and status -------------------------------------------------------

bool TCeldraCashRegister::ReadStatusLists(TStatusLists& Lists, QString& ErrorMessage) {
  Lists.Init();
  ErrorMessage.clear();
  B::StatusRes status{};
  bool ok = false;
  QString message;
  {
    TPingLimitScope limit(20);
    const char* text = nullptr;
    ok = B::IFD51(&status, &text);
    message = DriverText::FromAnsi(text);
  }
  if (!ok) {
    ErrorMessage = message;
    return false;
  }
  {
    std::lock_guard guard(StateLock());
    State().Fiscalized = FlagSet(status, 25);
    State().NonZeroDailyReport = FlagSet(status, 10);
    State().ZReportNeeded = FlagSet(status, 9);
  }
  FillStatusLists(status, Lists);
  return true;
}

bool TCeldraCashRegister::RefreshBasicInfo(QString& ErrorMessage) {
  ErrorMessage.clear();
  TPingLimitScope limit(20);
  const auto stop = [&](const char* AMessage) {
    if (ErrorMessage.isEmpty()) ErrorMessage = DriverText::FromAnsi(AMessage);
    return false;
  };

  const char* message = nullptr;
  const char* version = nullptr;
  if (!B::IFD72(&version, &message)) return stop(message);
  const QString model = DriverText::FromAnsi(version);

  message = nullptr;
  const char* serial = nullptr;
  if (!B::IFD25(&serial, &message)) return stop(message);
  const QString serialNumber = DriverText::FromAnsi(serial);

  message = nullptr;
  B::VATNumRes vatNum{};
  if (!B::IFD40(&vatNum, &message)) return stop(message);
  const QString fiscalCode = DriverText::FromAnsi(vatNum.vATNum).trimmed();
  const QString fiscalMemory = DriverText::FromAnsi(vatNum.fMNum).trimmed();

  if (!ReadOperatorPassword(ErrorMessage)) return stop(nullptr);

  message = nullptr;
  B::HeaderRes header{};
  QString headerText;
  if (B::IFD39(B::kHeaderLine1, &header, &message))
    headerText = DriverText::FromAnsi(header.headerText).trimmed();

  SetSerialNumber(serialNumber);
  std::lock_guard guard(StateLock());
  State().Model = model;
  State().FiscalCode = fiscalCode;
  State().FiscalMemoryNumber = fiscalMemory;
  State().HeaderText = headerText;
  return true;
}

bool TCeldraCashRegister::UserFixableError(
    const QString& ReceivedTextMessage, std::shared_ptr<const TCashRegisterError>& MatchedError) {
  MatchedError = CashRegisterErrors().FindMatch(ReceivedTextMessage);
  return MatchedError != nullptr;
}

// ---- Daily reports and counters ---------------------------------------------------

bool TCeldraCashRegister::RaportZilnic(bool IsZReport, QString& ErrorMessage) {
  const char* message = nullptr;
  if (B::IFD65(IsZReport ? B::kZeroingZ : B::kZeroingX, &message)) return true;
  ErrorMessage = DriverText::FromAnsi(message);
  return false;
}

bool TCeldraCashRegister::CancelFiscalReceipt(QString& ErrorMessage) {
  const char* message = nullptr;
  if (B::IFD14(&message)) return true;
  ErrorMessage = MessageOr(message, "CancelReceipt failed (no error provided).");
  return false;
}

bool TCeldraCashRegister::GetAvailableCashInRegister(TCurrency& AvailableCash,
                                                     QString& ErrorMessage) {
  AvailableCash = TCurrency();
  B::DailyAvailableAmountsRes amounts{};
  const char* message = nullptr;
  if (!B::IFD1(&amounts, &message)) {
    ErrorMessage = MessageOr(message, "ReadDailyAvailableAmounts failed (no error provided).");
    return false;
  }
  AvailableCash = TCurrency::FromDouble(amounts.amount1);
  return true;
}

bool TCeldraCashRegister::AddRemoveCashFromCashRegister(TCurrency Amount, QString& ErrorMessage) {
  if (GetOperatorPassword().isEmpty()) {
    if (!ReadOperatorPassword(ErrorMessage)) return false;
  }
  const QString password = GetOperatorPassword();
  const char* message = nullptr;
  if (B::IFD16(1.0, DriverText::Utf16(password), Amount.ToDouble(), nullptr, &message)) return true;
  ErrorMessage = MessageOr(message, "ReceivedOnAccount_PaidOut failed.");
  return false;
}

bool TCeldraCashRegister::GetLastZNumber(int& lastZNumber, QString& ErrorMessage) {
  lastZNumber = 0;
  B::LastDailyReportInfoRes info{};
  const char* message = nullptr;
  if (!B::IFD84(&info, &message)) {
    ErrorMessage = MessageOr(message, "ReadLastZInfo failed.");
    return false;
  }
  lastZNumber = FloorToInt(info.lastZReportNumber);
  return true;
}

bool TCeldraCashRegister::GetLastReceiptCounters(int& lastReceiptNum, int& totalReceiptCounter,
                                                 QString& ErrorMessage) {
  lastReceiptNum = 0;
  totalReceiptCounter = 0;
  B::LastAndTotalReceiptNumRes numbers{};
  const char* message = nullptr;
  if (!B::IFD81(&numbers, &message)) {
    ErrorMessage = MessageOr(message, "ReadLastAndTotalReceiptNum failed.");
    return false;
  }
  lastReceiptNum = FloorToInt(numbers.lastReceiptNum);
  totalReceiptCounter = FloorToInt(numbers.totalReceiptCounter);
  return true;
}

bool TCeldraCashRegister::GetLastReceiptAndZNumber(int& lastReceiptNum, int& totalReceiptCounter,
                                                   int& lastZNumber, QString& ErrorMessage) {
  if (!GetLastReceiptCounters(lastReceiptNum, totalReceiptCounter, ErrorMessage)) return false;
  QString zMessage;
  if (!GetLastZNumber(lastZNumber, zMessage)) {
    ErrorMessage = QStringLiteral("ReadLastZInfo failed. ") + zMessage;
    return false;
  }
  return true;
}

bool TCeldraCashRegister::ReadCurrentReceipt(TCeldraOpenReceipt& Receipt, QString& ErrorMessage) {
  Receipt = TCeldraOpenReceipt();
  B::CurrentReceiptInfoRes info{};
  const char* message = nullptr;
  if (!B::IFD83(&info, &message)) {
    ErrorMessage = MessageOr(message, "ReadCurrentReceiptInfo failed.");
    return false;
  }
  Receipt.Open = (info.option0 & 0xFFFF) == u'1';
  // The count as the device writes it: digits only.
  const QString sales = DriverText::FromAnsi(info.text1).trimmed();
  bool counted = !sales.isEmpty();
  for (QChar c : sales) counted = counted && c >= QLatin1Char('0') && c <= QLatin1Char('9');
  const int count = counted ? sales.toInt(&counted) : -1;
  Receipt.Sales = counted ? count : -1;
  const double lei = info.number2 + info.number3 + info.number4 + info.number5 + info.number6;
  if (std::isfinite(lei) && std::fabs(lei) < 1e12)
    Receipt.AmountAToE = TCurrency::FromUnits(std::llround(lei * 100) * (TCurrency::kUnitsPerOne / 100));
  const double groups[] = {info.number2, info.number3, info.number4, info.number5, info.number6};
  std::array<TCurrency, 5> amounts;
  bool told = true;
  for (int g = 0; g < 5; ++g) {
    told = told && std::isfinite(groups[g]) && std::fabs(groups[g]) < 1e12;
    if (told) amounts[g] = TCurrency::FromUnits(std::llround(groups[g] * 100) * (TCurrency::kUnitsPerOne / 100));
  }
  if (told) Receipt.GroupAmounts = amounts;
  return true;
}

// ---- Fiscal-memory reports -------------------------------------------------------------

bool TCeldraCashRegister::ReportVATByZNum(int StartZNumber, int StopZNumber, bool Detailed,
                                          bool ShouldPrint, QString& TextOut,
                                          QString& ErrorMessage) {
  TextOut.clear();
  const double first = StartZNumber;
  const double last = StopZNumber;
  const char* message = nullptr;
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
  bool ok;
  if (ShouldPrint)
    ok = Detailed ? B::IFD86(first, last, &message) : B::IFD88(first, last, &message);
  else
    ok = Detailed ? B::IFD17(first, last, &data, &length, &message)
                  : B::IFD42(first, last, &data, &length, &message);
  return FinishReport(ok, ShouldPrint, message, data, length, TextOut, ErrorMessage);
}

bool TCeldraCashRegister::ReportVATByDate(const QDate& DataStart, const QDate& DataStop,
                                          bool Detailed, bool ShouldPrint, QString& TextOut,
                                          QString& ErrorMessage) {
  TextOut.clear();
  const QString start = DateText(DataStart);
  const QString stop = DateText(DataStop);
  const char16_t* s = DriverText::Utf16(start);
  const char16_t* e = DriverText::Utf16(stop);
  const char* message = nullptr;
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
  bool ok;
  if (ShouldPrint)
    ok = Detailed ? B::IFD87(s, e, &message) : B::IFD89(s, e, &message);
  else
    ok = Detailed ? B::IFD78(s, e, &data, &length, &message)
                  : B::IFD77(s, e, &data, &length, &message);
  return FinishReport(ok, ShouldPrint, message, data, length, TextOut, ErrorMessage);
}

bool TCeldraCashRegister::PrintPaymentReportByZNum(int StartZNumber, int StopZNumber,
                                                   bool Detailed, QString& ErrorMessage) {
  const char* message = nullptr;
  const bool ok = Detailed ? B::IFD90(StartZNumber, StopZNumber, &message)
                           : B::IFD92(StartZNumber, StopZNumber, &message);
  if (ok) return true;
  ErrorMessage = MessageOr(message, kFmReportFallback);
  return false;
}

bool TCeldraCashRegister::PrintPaymentReportByDate(const QDate& DataStart, const QDate& DataStop,
                                                   bool Detailed, QString& ErrorMessage) {
  const QString start = DateText(DataStart);
  const QString stop = DateText(DataStop);
  const char* message = nullptr;
  const bool ok =
      Detailed ? B::IFD91(DriverText::Utf16(start), DriverText::Utf16(stop), &message)
               : B::IFD93(DriverText::Utf16(start), DriverText::Utf16(stop), &message);
  if (ok) return true;
  ErrorMessage = MessageOr(message, kFmReportFallback);
  return false;
}

// ---- Electronic journal ----------------------------------------------------------------

bool TCeldraCashRegister::ReportEJByZNum(int StartZNumber, int StopZNumber, bool IncludeZReports,
                                         bool IncludeFiscalReceipt, bool IncludeNonFiscalReceipt,
                                         bool ShouldPrint, QString& TextOut,
                                         QString& ErrorMessage) {
  (void)IncludeNonFiscalReceipt;  // no flag of its own: the device's two receipt bits go together
  TextOut.clear();
  const char* message = nullptr;
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
  const bool ok = B::IFD94(StorageOption(ShouldPrint), DocumentFlags(IncludeFiscalReceipt),
                           static_cast<std::uint8_t>(0x40 | (IncludeZReports ? 0x02 : 0)),
                           StartZNumber, StopZNumber, &data, &length, &message);
  return FinishReport(ok, ShouldPrint, message, data, length, TextOut, ErrorMessage);
}

bool TCeldraCashRegister::ReportEJByZBillNum(int StartBillNumber, int StopBillNumber,
                                             bool IncludeZReports, bool IncludeFiscalReceipt,
                                             bool IncludeNonFiscalReceipt, bool ShouldPrint,
                                             QString& TextOut, QString& ErrorMessage) {
  (void)IncludeNonFiscalReceipt;
  TextOut.clear();
  const char* message = nullptr;
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
  const bool ok = B::IFD96(StorageOption(ShouldPrint), DocumentFlags(IncludeFiscalReceipt),
                           static_cast<std::uint8_t>(0x40 | (IncludeZReports ? 0x0B : 0)),
                           StartBillNumber, StopBillNumber, &data, &length, &message);
  return FinishReport(ok, ShouldPrint, message, data, length, TextOut, ErrorMessage);
}

bool TCeldraCashRegister::ReportEJByDate(const QDate& DataStart, const QDate& DataStop,
                                         bool IncludeZReports, bool IncludeFiscalReceipt,
                                         bool IncludeNonFiscalReceipt, bool ShouldPrint,
                                         QString& TextOut, QString& ErrorMessage) {
  (void)IncludeNonFiscalReceipt;
  TextOut.clear();
  const QString start = DateText(DataStart);
  const QString stop = DateText(DataStop);
  const char* message = nullptr;
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
  const bool ok = B::IFD95(StorageOption(ShouldPrint), DocumentFlags(IncludeFiscalReceipt),
                           static_cast<std::uint8_t>(0x40 | (IncludeZReports ? 0x02 : 0)),
                           DriverText::Utf16(start), DriverText::Utf16(stop), &data, &length,
                           &message);
  return FinishReport(ok, ShouldPrint, message, data, length, TextOut, ErrorMessage);
}

bool TCeldraCashRegister::SimpleGetZReport(int ZNumber, QString& TextOut, QString& ErrorMessage) {
  return ReportEJByZNum(ZNumber, ZNumber, true, false, false, false, TextOut, ErrorMessage);
}

// ---- Z numbers by date -----------------------------------------------------------------

bool TCeldraCashRegister::GetFirstZFromDate(const QDate& Date, int& FirstZ,
                                            QString& ErrorMessage) {
  ErrorMessage.clear();
  FirstZ = 0;
  const QString date = DateText(Date);
  std::int32_t z = 0;
  const char* message = nullptr;
  if (!B::IFD21(DriverText::Utf16(date), &z, &message)) {
    ErrorMessage = Utf8MessageOr(message, "ReadFirstZReportNumFromDate failed.");
    return false;
  }
  FirstZ = z < 0 ? 0 : z;
  return true;
}

bool TCeldraCashRegister::GetLastZFromDate(const QDate& Date, int& LastZ, QString& ErrorMessage) {
  ErrorMessage.clear();
  LastZ = 0;
  const QString date = DateText(Date);
  std::int32_t z = 0;
  const char* message = nullptr;
  if (!B::IFD68(DriverText::Utf16(date), &z, &message)) {
    ErrorMessage = Utf8MessageOr(message, "ReadLastZReportNumFromDate failed.");
    return false;
  }
  LastZ = z < 0 ? 0 : z;
  return true;
}

bool TCeldraCashRegister::GetFirstLastZForStartStopDate(const QDate& StartDate,
                                                        const QDate& StopDate, int& StartZ,
                                                        int& StopZ, QString& ErrorMessage) {
  std::lock_guard guard(GlobalCashRegisterLock());
  StopZ = 0;
  bool ok = GetFirstZFromDate(StartDate, StartZ, ErrorMessage);
  if (ok) ok = GetLastZFromDate(StopDate, StopZ, ErrorMessage);
  return ok;
}

void TCeldraCashRegister::LockAccess() { GlobalCashRegisterLock().Acquire(); }
void TCeldraCashRegister::UnlockAccess() { GlobalCashRegisterLock().Release(); }

// ---- Signed tax files ------------------------------------------------------------------

bool TCeldraCashRegister::GetXMLForZNumber(const QString& SavePath, int ZNumber,
                                           QString& ErrorMessage) {
  ErrorMessage.clear();
  const char* message = nullptr;
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
  const bool ok = B::IFD11(ZNumber, &data, &length, &message);
  return SaveSignedFile(
      ok, message, data, length, SavePath, "Anaf_Z_Unic failed (no error message).",
      QStringLiteral("Casa de marcat nu a putut returna reportul XML pentru Z:") +
          QString::number(ZNumber),
      ErrorMessage);
}

bool TCeldraCashRegister::GetXMLCentralizatorForZNumbers(const QString& SavePath, int StartZ,
                                                         int StopZ, QString& ErrorMessage) {
  ErrorMessage.clear();
  const char* message = nullptr;
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
  const bool ok = B::IFD10(StartZ, StopZ, &data, &length, &message);
  return SaveSignedFile(
      ok, message, data, length, SavePath, "Anaf_Z_Centralizatoe (no error message).",
      QStringLiteral("Casa de marcat nu a putut returna reportul XML centralizat interval Z ( ") +
          QString::number(StartZ) + QStringLiteral(" - ") + QString::number(StopZ) +
          QStringLiteral(" )"),
      ErrorMessage);
}

// ---- VAT rates and departments ------------------------------------------------------------

bool TCeldraCashRegister::GetVATrates(IFiscalDeviceBinding::VATratesRes& Rates,
                                      QString& ErrorMessage) {
  Rates = {};
  const char* message = "";
  if (B::IFD22(&Rates, &message)) return true;
  ErrorMessage = MessageOr(message, "Read VAT Rates (no error message).");
  return false;
}

bool TCeldraCashRegister::SetVATrates(const QString& Password, double RateA, double RateB,
                                      double RateC, double RateD, QString& ErrorMessage) {
  const char* message = nullptr;
  if (B::IFD60(DriverText::Utf16(Password), RateA, RateB, RateC, RateD, &message)) return true;
  ErrorMessage = MessageOr(message, "Programarea cotelor TVA a esuat (fara mesaj de eroare).");
  return false;
}

bool TCeldraCashRegister::GetDepartmentInfo(double depNum, TCeldraDepartment& CurrentDepartmentRes,
                                            QString& ErrorMessage) {
  CurrentDepartmentRes = TCeldraDepartment();
  B::DepartmentRes department{};
  const char* message = "";
  if (!B::IFD97(depNum, &department, &message)) {
    ErrorMessage = MessageOr(message, DepartmentFallback(depNum));
    return false;
  }
  TCeldraDepartment& d = CurrentDepartmentRes;
  d.depNum = department.depNum;
  d.depName = DriverText::FromAnsi(department.depName);
  d.optionVATClass = department.optionVATClass;
  d.turnover = department.turnover;
  d.soldQuantity = department.soldQuantity;
  d.lastZReportNumber = department.lastZReportNumber;
  d.lastZReportDate = DriverText::FromAnsi(department.lastZReportDate);
  d.price = department.price;
  d.optionDepPrice = department.optionDepPrice;
  d.category = department.category;
  return true;
}

bool TCeldraCashRegister::SetDepartmentName(double depNum, const QString& NewName,
                                            QString& ErrorMessage) {
  const char* message = "";
  if (B::IFD62(depNum, DriverText::Utf16(NewName), B::kVATClassA, nullptr, nullptr, nullptr,
               nullptr, &message))
    return true;
  ErrorMessage = MessageOr(message, DepartmentFallback(depNum));
  return false;
}

QString TCeldraCashRegister::GetDepartmentNameText(const QString& AText) {
  qsizetype cut = AText.size();
  for (qsizetype i = 0; i < AText.size(); ++i) {
    if (AText[i] == QChar(0x20AC) || AText[i] == QChar(0x60)) {
      cut = i;
      break;
    }
  }
  QStringView part = QStringView(AText).left(cut);
  qsizetype begin = 0;
  qsizetype end = part.size();
  while (begin < end && part[begin].unicode() <= 0x20) ++begin;
  while (end > begin && part[end - 1].unicode() <= 0x20) --end;
  return part.sliced(begin, end - begin).toString();
}
