#include "driver/receipts/receipt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>
#include <stdexcept>

#include "driver/link/cfg.h"
#include "driver/link/fiscal_device.h"
#include "driver/link/singleton.h"
#include "driver/link/text_helpers.h"
#include "driver/receipts/command_decoder.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string Trimmed(const std::string& text) { return std::string(trim(text)); }

// Gives the device's busy flag back when it leaves scope.
class BusyFlag {
 public:
  explicit BusyFlag(FiscalDevice& device) : m_device(device) {}
  ~BusyFlag() { m_device.releaseBusy(); }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  FiscalDevice& m_device;
};

}  // namespace

int Receipt::GetCurrentCommandArguments(std::string& line) {
  arguments.clear();
  std::size_t first = 0;
  while (first < line.size() && IsSpace(line[first])) ++first;
  if (first < line.size() && line[first] == '#') return kSkipLine;

  const int syntax = detector.check(line);
  char separator = '^';
  if (syntax == CODARE_VIRGULA) {
    if (StartsWith(line, "H,1,______,_,__") || StartsWith(line, "F,1,______,_,__")) return kSkipLine;
    if (StartsWith(line, "84,")) {
      line[2] = '^';
      ReplaceTabs(line);
    } else if (StartsWith(line, "54,")) {
      line[2] = '^';
    } else {
      separator = ';';
    }
  } else if (syntax != CODARE_CARET) {
    m_errorText = "Codare bon invalida pentru comanda: '" + line + "'";
    return kRefused;
  }
  arguments = CutFields(line, separator);
  return syntax;
}

void Receipt::ReplaceTabs(std::string& line) {
  static const std::string kTab = "[\\t]";
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    if (line.compare(i, kTab.size(), kTab) == 0) {
      out.push_back('^');
      i += kTab.size();
    } else {
      out.push_back(line[i++]);
    }
  }
  line = std::move(out);
}

std::vector<std::string> Receipt::CutFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = line.find(separator, start);
    if (end == std::string::npos) {
      fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// ---- Construction ----------------------------------------------------------

Receipt::Receipt() : Receipt(Singleton<FiscalDevice>::instance(), Singleton<CommandDecoder>::instance()) {}

Receipt::Receipt(FiscalDevice& fiscalDevice, CommandDecoder& commandDecoder)
    : device(fiscalDevice),
      decoder(commandDecoder),
      validator(m_errorText, m_infoText),
      textCheck(fiscalDevice.engine()) {}

const std::vector<Receipt::StatusRule>& Receipt::StatusRules() {
  static const std::vector<StatusRule> kRules = {
      {0, "FM Read only", true},
      {1, "Power down in opened fiscal receipt.", false},
      {2, "Printer not ready or overheated.", true},
      {3, "Incorrect time.", false},
      {4, "Incorrect date.", false},
      {5, "RAM reset.", false},
      {6, "Date and time hardware error.", true},
      {7, "Printer not ready or no paper.", true},
      {8, "Reports registers overflow.", true},
      {11, "Non-zero article report.", false},
      {16, "Standard Cash Receipt.", false},
      {17, "VAT included in the receipt.", false},
      {18, "EJ near full.", false},
      {19, "EJ full.", true},
      {20, "No FM module.", true},
      {21, "FM error.", true},
      {22, "FM full.", true},
      {23, "FM near full.", false},
      {25, "FM fiscalized.", false},
      {30, "Drawer automatic opening.", false},
      {31, "Customer logo included in the receipt.", false},
      {32, "Service jumper.", false},
      {33, "No Sec IC.", false},
      {34, "No certificates.", false},
      {35, "No SD card response.", false},
      {36, "Wrong SD card.", true},
      {37, "Near Paper end.", false},
      {9, "Blocking after 24 hours.", true},
      {10, "Non-zero daily report.", false},
      {12, "Non-zero operator report.", false},
      {13, "Non-printed copy.", false},
      {24, "Decimal point.", false},
      {26, "FM produced.", false},
      {27, "Printer automatic cutting.", false},
      {28, "External display management.", false},
      {29, "Missing external display.", false},
  };
  return kRules;
}

// ---- Loading ---------------------------------------------------------------

bool Receipt::CannotOpen() {
  m_errorText += "Nu se poate deschide fisierul!\r\n";
  return false;
}

bool Receipt::LoadReceiptFromFile(const std::string& path, std::string& error, std::string& lastCommand,
                                  std::string& lastCommandHex, std::string& information) {
  m_fileRead.reset();
  const Loader loader = [this, &path] {
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
      ::close(fd);
      return CannotOpen();
    }
    if (fd < 0) return CannotOpen();
    // Which file was read, whatever happens to its name meanwhile.
    m_fileRead = FileIdentity{st.st_dev, st.st_ino};
    std::string content;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The text ends at its first zero byte.
    content.resize(std::strlen(content.c_str()));
    return LoadFromText(content);
  };
  return LoadReceiptCommon(loader, error, lastCommand, lastCommandHex, information);
}

bool Receipt::LoadReceiptFromStream(const char* text, std::string& error, std::string& lastCommand,
                                    std::string& lastCommandHex, std::string& information) {
  m_fileRead.reset();
  const Loader loader = [this, text] { return LoadFromText(text == nullptr ? std::string() : std::string(text)); };
  return LoadReceiptCommon(loader, error, lastCommand, lastCommandHex, information);
}

bool Receipt::LoadReceiptCommon(const Loader& loader, std::string& error, std::string& lastCommand,
                                std::string& lastCommandHex, std::string& information) {
  m_attempt = Attempt{};
  m_leftOpenSeen = LeftOpenSeen{};
  m_leftOpenGone = false;
  m_cleanUpInDoubt = false;
  m_leftOpenStillThere = false;
  m_leftOpenReplaced = false;
  m_lastAnswer = AttemptRule::Answer::Unanswered;
  m_notReadyByState = false;
  m_refusedByState = false;
  m_opened = false;
  m_closeSent = false;
  m_actedAtOnce = false;
  if (!device.tryTakeBusy()) {
    m_attempt.failure = IRP_FAILURE_DEVICE;
    error = kBusyText;
    return false;
  }
  const BusyFlag release(device);
  ClearAll();
  if (!IFD85()) {
    m_attempt.failure = IRP_FAILURE_DEVICE;
  } else {
    // Until its commands run, a receipt that fails is refused for its text,
    // unless a read it needs from the device says otherwise.
    m_attempt.failure = IRP_FAILURE_CONTENT;
    if (loader()) {
      m_attempt.failure = IRP_FAILURE_NONE;
      information = m_noteText + m_infoText;
      return true;
    }
  }
  error = Trimmed(m_errorText);
  lastCommand = lastCommandText;
  lastCommandHex = lastCommandHexText;
  information = m_noteText + m_infoText;
  return false;
}

void Receipt::ClearAll() {
  m_errorText.clear();
  lastCommandText.clear();
  lastCommandHexText.clear();
  m_infoText.clear();
  m_noteText.clear();
  commands.clear();
  arguments.clear();
  lines.clear();
  hasFiscalOperations = false;
  hasPayment = false;
  hasFiscalCodeCommand = false;
  vatRatesLoaded = false;
}

bool Receipt::IFD85() {
  // Zeroed in simulation too: a receipt left open by an earlier real run
  // must not be acted on.
  status = StatusRes{};
  if (CFG::IS_SIMULATION.get() != 0) return true;
  if (!device.WaitForDeviceReady()) {
    m_errorText += device.getExceptionString();
    return false;
  }
  if (!device.IFD51(status)) {
    GetError();
    return false;
  }
  static_assert(sizeof(StatusRes) == 38, "one byte per status flag");
  const auto* flags = reinterpret_cast<const unsigned char*>(&status);
  for (const StatusRule& rule : StatusRules()) {
    if (rule.fatal && flags[rule.position] != 0) {
      m_errorText = "Comanda nu va fi trimisa catre casa! Casa are o eroare fatala: ";
      m_errorText += rule.text;
      return false;
    }
  }
  return true;
}

bool Receipt::LoadFromText(const std::string& text) {
  const std::string folded = diacritics.process_multibyte_string(text);
  std::size_t start = 0;
  while (start <= folded.size()) {
    std::size_t end = folded.find('\n', start);
    if (end == std::string::npos) end = folded.size();
    std::string line = Trimmed(folded.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.empty()) {
    m_errorText += "Nu exista comenzi in fisier!\r\n";
    return false;
  }
  if (!LoadReceiptCommands()) return false;
  bool validate = false;
  if (!ScanProperties(validate)) return false;
  if (validate && !validator.ValidateReceiptAmmounts(commands)) return false;
  // Before the first receipt command: a receipt that cannot be sent whole
  // is not begun.
  if (!CommandTextsFit()) return false;
  if (CFG::IS_SIMULATION.get() != 0) {
    if (!SimulatedCommandTextsFit()) return false;
    m_infoText.insert(0, "SIMULARE:\r\n");
    return true;
  }
  if (!ModifyReceiptCommandsList()) return false;
  if (!CommandTextsFit()) return false;
  try {
    return ExecuteAllCommands();
  } catch (const std::exception& e) {
    m_errorText += "Command execution exception: \r\n";
    m_errorText += e.what();
  } catch (...) {
    m_errorText += "Command execution unknown exception!\r\n";
  }
  return false;
}

bool Receipt::LoadReceiptCommands() {
  m_errorText += "Nu s-au gasit comenzi valide!\r\n";
  bool accepted = false;
  for (const std::string& original : lines) {
    std::string line = original;
    const int syntax = GetCurrentCommandArguments(line);
    if (syntax == kRefused) return false;
    if (syntax == kSkipLine || arguments.empty()) continue;
    std::unique_ptr<Comanda> command = decoder.DecodeCommand(syntax, arguments, m_errorText);
    if (command) command->sourceLine = original;
    if (!command || !AddCommandToList(std::move(command))) {
      m_errorText += " [" + original + "].\r\n";
      return false;
    }
    accepted = true;
  }
  return accepted;
}

bool Receipt::ScanProperties(bool& validate) {
  // Set by a fiscal operation, cleared by a buyer's fiscal code.
  bool afterFiscalOperation = false;
  for (const auto& command : commands) {
    switch (command->id) {
      case CMD_TEXT_LIBER:
      case CMD_INTRODUCERE_NUMERAR:
      case CMD_SCOATERE_NUMERAR:
      case CMD_RAPORT_X:
      case CMD_RAPORT_X_DEPARTAMENT:
      case CMD_RAPORT_Z:
      case CMD_RAPORT_Z_DEPARTAMENT:
      case CMD_ANULARE_BON:
      case CMD_DESCHIDERE_SERTAR:
      case CMD_IMPRIMARE_COD_DE_BARE:
      case CMD_TEXT_DISPLAY_CLIENT:
      case CMD_CANCEL_BON_PRECEDENT:
      case CMD_CANCEL_BON_CURENT:
      case CMD_CLOSE_CASH_PAY_BON_CURENT:
      case CMD_CLOSE_CASH_PAY_BON_PRECEDENT:
        break;
      case CMD_PLATA:
        hasPayment = true;
        hasFiscalOperations = true;
        afterFiscalOperation = true;
        validate = true;
        break;
      case CMD_COD_FISCAL_BON:
        if (afterFiscalOperation) {
          m_errorText += "Comanda bon fiscal cu CUI este pozitionata incorect, dupa operatiuni fiscale\r\n";
          return false;
        }
        hasFiscalCodeCommand = true;
        afterFiscalOperation = false;
        break;
      default:
        hasFiscalOperations = true;
        afterFiscalOperation = true;
        validate = true;
        break;
    }
  }
  return true;
}

bool Receipt::CommandTextsFit() {
  for (const auto& command : commands) {
    if (textCheck.Fits(*command)) continue;
    const std::string line = command->sourceLine.empty() ? IDCommandaToString(command->id) : command->sourceLine;
    m_errorText = std::string(kCommandTooLongText) + " [" + line + "].";
    return false;
  }
  return true;
}

bool Receipt::SimulatedCommandTextsFit() {
  std::set<const Comanda*> own;
  for (const auto& command : commands) own.insert(command.get());
  const bool fit = ModifyReceiptCommandsList() && CommandTextsFit();
  commands.remove_if([&](const std::unique_ptr<Comanda>& command) { return own.count(command.get()) == 0; });
  return fit;
}

// ---- Execution -------------------------------------------------------------

bool Receipt::ExecuteAllCommands() {
  // From here on a failure is the device's, or its link's, unless the
  // device refuses a command with an error code.
  m_attempt.failure = IRP_FAILURE_DEVICE;
  for (const auto& command : commands) {
    const Role role = RoleOf(*command);
    // Every command before it answered: a fiscal receipt is closed only
    // while the one open holds all the attempt sent, where it stood, read
    // right before it.
    const bool checkClose = role == Role::Close && m_opened && command->id != CMD_CLOSE_NON_FISCAL_RECEIPT;
    // Every command goes after its own readiness ping.
    bool sendable = device.WaitForDeviceReady();
    if (sendable && checkClose) {
      // The last read of the receipt, then its close after one ping that
      // finds the register ready at once; a register not ready then is
      // read again once it is, a few times at most.
      bool readyAtOnce = false;
      for (int round = 0; sendable && !readyAtOnce && round < kCloseReadRounds; ++round) {
        if (round > 0) sendable = device.WaitForDeviceReady();
        if (!sendable) break;
        if (!CloseCheckPasses()) {
          m_errorText.insert(0, "Bonul nu a fost inchis:\r\n");
          return false;
        }
        readyAtOnce = ReadyAtOnce();
      }
      if (sendable && !readyAtOnce) {
        m_errorText = "Casa de marcat nu a fost gata imediat dupa citirea bonului; nu s-a trimis inchiderea.\r\n";
        m_lastAnswer = AttemptRule::Answer::NotSent;
        m_notReadyByState = m_pingToldState;
        OnExecutionError(command.get());
        return false;
      }
    }
    if (!sendable) {
      // No command text for a wait; the wait's own reason replaces what
      // the loading left in the error text.
      m_errorText = device.getExceptionString();
      m_lastAnswer = AttemptRule::Answer::NotSent;
      m_notReadyByState = device.lastWaitToldNotReady();
      OnExecutionError(command.get());
      return false;
    }
    // The first command of a document that opens no receipt: until it
    // acts, nothing of the document is on the register.
    const bool documentsFirst = role == Role::ActsAtOnce && !m_opened && !m_actedAtOnce;
    // A later command of such a document: every command before it was
    // carried out and answered.
    const bool documentsLater = role == Role::ActsAtOnce && !m_opened && m_actedAtOnce;
    NoteSending(*command, role);
    const bool succeeded = command->ExecuteCommand();
    NoteOutcome(role, succeeded);
    // A close answered as carried out with a state of the register beside
    // it (the paper running out on it, say): the register tells whether it
    // closed the receipt it read whole right before.
    if (!succeeded && checkClose && AnsweredWithStateBeside()) {
      if (CloseCarriedOutAtPlace(*command)) continue;
      return false;
    }
    if (!succeeded) {
      if (SaleNeverRegistered(*command, role)) --m_attempt.salesSent;
      m_attempt.failure = FailureOfLastCommand();
      m_lastAnswer = device.engine().lastResultCode() == CommandEngine::kDeviceError &&
                             m_attempt.failure == IRP_FAILURE_DEVICE_CODE
                         ? AttemptRule::Answer::Refused
                         : AttemptRule::Answer::Unanswered;
      // Its code tells now: the reads after it answer with their own.
      m_refusedByState = m_lastAnswer == AttemptRule::Answer::Refused && RefusedByState();
      GetExecutionError(*command);
      if (role == Role::PreviousReceipt) TellCleanUpInDoubt();
      if (documentsFirst && m_lastAnswer == AttemptRule::Answer::Refused) {
        DocumentRefusedOutright(*command);
        return false;
      }
      if (documentsLater && m_lastAnswer == AttemptRule::Answer::Refused) {
        DocumentActedThenRefused();
        return true;
      }
      OnExecutionError(command.get());
      return false;
    }
    if (checkClose) m_attempt.closedAtPlace = true;
    if (role == Role::PreviousReceipt) TellLeftOpen(false);
    // Its receipt is its own from its open's answer: its place is read now.
    if (role == Role::Open && !ReadPlaceAfterOpen(*command)) return false;
  }
  return true;
}

bool Receipt::ReadyAtOnce() {
  m_pingToldState = false;
  StatusPing status = 0;
  const int code = device.Ping(status);
  if (code != CommandEngine::kSuccess) return false;
  if (status == FiscalDevice::kStatusReady) return true;
  m_pingToldState = true;
  return false;
}

namespace {

// A counter as the device gives it: a whole number of at most nine digits.
bool CounterValue(double value, int& out) {
  if (!(value >= 0 && value < 1e9) || value != static_cast<double>(static_cast<int>(value))) return false;
  out = static_cast<int>(value);
  return true;
}

// The device's last receipt number and document counter; false when the
// read fails or its numbers do not read.
bool ReadCounters(FiscalDevice& device, int& receipt, int& documents) {
  LastAndTotalReceiptNumRes counters{};
  try {
    if (!device.IFD81(counters)) return false;
  } catch (const std::exception&) {
    return false;
  }
  return CounterValue(counters.lastReceiptNum, receipt) && CounterValue(counters.totalReceiptCounter, documents);
}

// The status flags; false when the read fails.
bool ReadStatus(FiscalDevice& device, StatusRes& status) {
  status = StatusRes{};
  try {
    return device.IFD51(status);
  } catch (const std::exception&) {
    return false;
  }
}

// Whether a fatal flag of the status check is set.
bool FatalFlagSet(const StatusRes& status) {
  const auto* flags = reinterpret_cast<const unsigned char*>(&status);
  for (const Receipt::StatusRule& rule : Receipt::StatusRules())
    if (rule.fatal && flags[rule.position] != 0) return true;
  return false;
}

}  // namespace

void Receipt::DocumentRefusedOutright(const Comanda& refused) {
  // Refused with an error code, it did nothing: the document stands as a
  // receipt whose open was refused (nothing issued), the register read for
  // whether the refusal is the file's or the register's state.
  m_actedAtOnce = false;
  m_attempt.stage = IRP_STAGE_OPEN;
  AfterFailure(AttemptRule::Step::Open, AttemptRule::Answer::Refused, &refused);
}

void Receipt::DocumentActedThenRefused() {
  // What went before it was carried out and answered: the document is
  // issued as it stands. The refused command did nothing, and nothing after
  // it goes. Told beside the answer, never as a failure.
  m_attempt.failure = IRP_FAILURE_NONE;
  m_attempt.stage = IRP_STAGE_CLOSE_ANSWERED;
  std::string refusal = Trimmed(m_errorText);
  for (std::size_t at = refusal.find("\r\n"); at != std::string::npos; at = refusal.find("\r\n", at))
    refusal.replace(at, 2, " ");
  m_noteText += "Document executat de casa; o comanda de dupa inceputul lui a fost refuzata si nu s-a executat (" +
                refusal + "); comenzile de dupa ea nu au fost trimise.\r\n";
  m_errorText.clear();
}

void Receipt::TellLeftOpen(bool unanswered) {
  if (unanswered)
    m_attempt.leftOpen = m_leftOpenSeen.nonFiscal        ? IRP_LEFT_OPEN_NON_FISCAL_CLOSE_UNANSWERED
                         : m_leftOpenSeen.paymentStarted ? IRP_LEFT_OPEN_CASH_CLOSE_UNANSWERED
                                                         : IRP_LEFT_OPEN_CANCEL_UNANSWERED;
  else
    m_attempt.leftOpen = m_leftOpenSeen.nonFiscal        ? IRP_LEFT_OPEN_NON_FISCAL_CLOSED
                         : m_leftOpenSeen.paymentStarted ? IRP_LEFT_OPEN_CASH_CLOSED
                                                         : IRP_LEFT_OPEN_CANCELLED;
  m_attempt.leftOpenSales = m_leftOpenSeen.sales;
  m_attempt.leftOpenAmount = m_leftOpenSeen.amount;
}

void Receipt::TellCleanUpInDoubt() {
  // Refused by the device (a code, a NACK or RETRY), or never sent: it was
  // not carried out, and nothing is told.
  const int code = device.engine().lastResultCode();
  if (code == CommandEngine::kDeviceError || code == CommandEngine::kConnectFailed) return;
  // Sent, its answer lost: the register read right after it tells whether
  // it was carried out. None open: done. Still one open (the same, or one
  // opened since), or the read failing: it may or may not have been.
  StatusRes status{};
  const bool read = device.WaitForDeviceReady() && ReadStatus(device, status);
  m_leftOpenGone = read && status.openedFiscalReceipt == 0 && status.openedNonFiscalReceipt == 0;
  m_cleanUpInDoubt = !m_leftOpenGone;
  TellLeftOpen(!m_leftOpenGone);
  // A fiscal receipt open now: the same one, or one she opened since the
  // clean-up went out. Only its figures as read right now tell which.
  if (read && status.openedFiscalReceipt != 0 && !m_leftOpenSeen.nonFiscal) {
    CurrentReceiptInfoRes info{};
    if (device.WaitForDeviceReady() && ReadCurrentReceipt(info)) {
      int sales = -1;
      double amount = 0;
      FiguresOfOpen(info, sales, amount);
      m_leftOpenStillThere = sales == m_leftOpenSeen.sales && std::abs(amount - m_leftOpenSeen.amount) < 0.0005;
      m_leftOpenReplaced = !m_leftOpenStillThere;
    }
  }
  m_errorText += m_leftOpenGone
                     ? "\r\nCasa nu a raspuns la comanda pentru bonul deschis anterior; citita dupa ea, nu mai are "
                       "niciun bon deschis.\r\n"
                     : "\r\nCasa nu a raspuns la comanda pentru bonul deschis anterior; bonul poate fi inchis sau "
                       "inca deschis.\r\n";
}

void Receipt::FollowUpCleanUpInDoubt() {
  if (m_leftOpenReplaced) {
    // Not the receipt its clean-up was sent for: the cashier's, opened
    // since; nothing goes into it, and the file's receipt waits for it.
    m_attempt.verdict = IRP_VERDICT_CASHIER_RECEIPT_OPEN;
    m_errorText += "Pe casa este deschis un alt bon decat cel deschis anterior; nu a fost atins.\r\n";
    return;
  }
  if (!m_leftOpenStillThere) {
    m_errorText += "Casa nu a putut fi citita; bonul deschis nu a fost atins.\r\n";
    return;
  }
  if (!ReadyForCleanUp()) return;
  // Its cancel answered: the receipt left open is cancelled, as read.
  if (CancelFiscalReceipt_BonCurent()) {
    m_attempt.leftOpen = IRP_LEFT_OPEN_CANCELLED;
    m_attempt.leftOpenSales = m_leftOpenSeen.sales;
    m_attempt.leftOpenAmount = m_leftOpenSeen.amount;
  }
}

bool Receipt::ReadPlaceAfterOpen(const Comanda& openCommand) {
  // The open just answered: the register may still be printing its head.
  int receipt = -1;
  int documents = -1;
  StatusRes status{};
  bool ready = device.WaitForDeviceReady();
  const bool counted = ready && ReadCounters(device, receipt, documents);
  if (counted) ready = device.WaitForDeviceReady();
  const bool read = counted && ready && ReadStatus(device, status);
  const bool fiscal = openCommand.id != CMD_OPEN_NON_FISCAL_RECEIPT;
  const bool open = read && (fiscal ? status.openedFiscalReceipt != 0 : status.openedNonFiscalReceipt != 0);
  // Its place only with its receipt shown open right after the counters.
  if (open) {
    m_attempt.placeReceipt = receipt;
    m_attempt.placeDocuments = documents;
    return true;
  }
  RegisterRead seen;
  if (read) {
    // Gone right after its open: voided at the till. Nothing more goes.
    seen.seen = AttemptRule::Seen::NoneOpen;
    seen.stateFault = FatalFlagSet(status);
    m_errorText = "Bonul deschis nu mai este deschis pe casa; nu s-a mai trimis nimic.\r\n";
  } else {
    if (!ready)
      m_errorText = device.getExceptionString();
    else
      GetError();
    m_errorText.insert(0, "Locul bonului nu a putut fi citit dupa deschiderea lui; nu s-a mai trimis nimic:\r\n");
  }
  ApplyRule(AttemptRule::Step::Line, AttemptRule::Answer::Unanswered, seen);
  return false;
}

bool Receipt::AnsweredWithStateBeside() const {
  const CommandEngine& engine = device.engine();
  return engine.lastResultCode() == CommandEngine::kDeviceError && engine.errorChar2() == '0' &&
         engine.errorChar1() != '0';
}

bool Receipt::CloseCarriedOutAtPlace(const Comanda& close) {
  const std::string state = device.engine().firstStatusText(device.engine().errorChar1());
  m_lastAnswer = AttemptRule::Answer::Refused;
  m_refusedByState = RefusedByState();
  m_attempt.failure = FailureOfLastCommand();
  GetExecutionError(close);
  const RegisterRead read = ReadRegister(&close);
  // None open, and one receipt and one document since its place: the
  // receipt it read whole right before, closed by its own close.
  if (read.seen == AttemptRule::Seen::NoneOpen && read.receipt == m_attempt.placeReceipt + 1 &&
      read.documents == m_attempt.placeDocuments + 1) {
    m_errorText.clear();
    lastCommandText.clear();
    lastCommandHexText.clear();
    m_attempt.failure = IRP_FAILURE_NONE;
    m_attempt.closedAtPlace = true;
    m_noteText += "Bonul a fost inchis; casa a raspuns la inchidere cu starea " + state + ".\r\n";
    return true;
  }
  ApplyRule(AttemptRule::Step::Close, m_lastAnswer, read);
  return false;
}

bool Receipt::SaleNeverRegistered(const Comanda& command, Role role) {
  if (role != Role::InReceipt || (command.id != CMD_VANZARE && command.id != CMD_STORNO_VANZARE)) return false;
  // Refused by the device (an error acknowledgement, NACK or RETRY), or
  // never sent: the link could not be opened.
  const int code = device.engine().lastResultCode();
  return code == CommandEngine::kDeviceError || code == CommandEngine::kConnectFailed;
}

int Receipt::FailureOfLastCommand() {
  const CommandEngine& engine = device.engine();
  // A NACK or RETRY is a device error without a code: the frame did not
  // arrive whole, as on a noisy line.
  const bool code = engine.errorChar1() != '0' || engine.errorChar2() != '0';
  return engine.lastResultCode() == CommandEngine::kDeviceError && code ? IRP_FAILURE_DEVICE_CODE
                                                                        : IRP_FAILURE_DEVICE;
}

Receipt::Role Receipt::RoleOf(const Comanda& command) const {
  if (ClosesNonFiscalLeftOpen(command)) return Role::PreviousReceipt;
  switch (command.id) {
    case CMD_CANCEL_BON_PRECEDENT:
    case CMD_CLOSE_CASH_PAY_BON_PRECEDENT:
      return Role::PreviousReceipt;
    case CMD_OPEN_RECEIPT:
    case CMD_OPEN_NON_FISCAL_RECEIPT:
    case CMD_COD_FISCAL_BON:  // opens a receipt with the buyer's data
      return Role::Open;
    case CMD_CLOSE_RECEIPT:
    case CMD_CLOSE_CASH_PAY_BON_CURENT:
    case CMD_CLOSE_NON_FISCAL_RECEIPT:
      return Role::Close;
    case CMD_INTRODUCERE_NUMERAR:
    case CMD_SCOATERE_NUMERAR:
      // Cash in or out moves the drawer at once, a receipt open or not: no
      // cancel of the receipt takes it back.
      return Role::ActsAtOnce;
    default:
      return m_opened ? Role::InReceipt : Role::ActsAtOnce;
  }
}

void Receipt::NoteSending(const Comanda& command, Role role) {
  int& stage = m_attempt.stage;
  switch (role) {
    case Role::PreviousReceipt:
      break;
    case Role::Open:
      m_opened = true;
      if (stage < IRP_STAGE_OPEN) stage = IRP_STAGE_OPEN;
      break;
    case Role::InReceipt:
      if (stage < IRP_STAGE_SALE) stage = IRP_STAGE_SALE;
      if (command.id == CMD_VANZARE || command.id == CMD_STORNO_VANZARE) ++m_attempt.salesSent;
      break;
    case Role::Close:
      m_closeSent = true;
      stage = IRP_STAGE_CLOSE_SENT;
      break;
    case Role::ActsAtOnce:
      m_actedAtOnce = true;
      stage = IRP_STAGE_CLOSE_SENT;
      break;
  }
}

void Receipt::NoteOutcome(Role role, bool succeeded) {
  if (role != Role::Close && role != Role::ActsAtOnce) return;
  // Accepted, or refused by the device itself (an error acknowledgement,
  // NACK or RETRY): either way the device answered. A time-out, a broken
  // or partial answer leaves the command in doubt.
  if (succeeded || device.engine().lastResultCode() == CommandEngine::kDeviceError)
    m_attempt.stage = IRP_STAGE_CLOSE_ANSWERED;
}

bool Receipt::CancelConfirmed() {
  // Cash moved at once is not taken back. (A receipt is cancelled after its
  // close only once the register showed it still open as it was left.)
  if (m_actedAtOnce) return false;
  StatusRes fresh{};
  try {
    return device.WaitForDeviceReady() && device.IFD51(fresh) && fresh.openedFiscalReceipt == 0;
  } catch (const std::exception&) {
    return false;
  }
}

void Receipt::GetExecutionError(const Comanda& command) {
  GetError();
  m_errorText.insert(0, "Command " + IDCommandaToString(command.id) + " failed:\r\n");
}

void Receipt::GetError() {
  lastCommandText = device.getLastCommandAscii();
  lastCommandHexText = device.getLastCommandHex();
  m_errorText = device.getExceptionString();
}

void Receipt::PushFront(std::unique_ptr<Comanda> command) {
  command->device = &device;
  commands.push_front(std::move(command));
}

void Receipt::PushBack(std::unique_ptr<Comanda> command) {
  command->device = &device;
  commands.push_back(std::move(command));
}

Receipt::BuildResult Receipt::Build(std::unique_ptr<Comanda> (CommandDecoder::*builder)(),
                                    std::unique_ptr<Comanda>& out) {
  try {
    out = (decoder.*builder)();
  } catch (...) {
    out.reset();
    return BuildResult::Exception;
  }
  return out ? BuildResult::Built : BuildResult::Null;
}

bool Receipt::AddCancelFiscalReceipt_BonPrecedent() {
  if (status.openedFiscalReceipt == 0) return AddCloseNonFiscalReceipt_BonPrecedent();
  if (!device.WaitForDeviceReady()) {
    m_attempt.failure = IRP_FAILURE_DEVICE;
    m_errorText += "Timeout la ReadCurrentReceiptInfo.\r\n";
    return false;
  }
  CurrentReceiptInfoRes info{};
  if (!ReadCurrentReceipt(info)) {
    m_attempt.failure = IRP_FAILURE_DEVICE;
    m_errorText += "ReadCurrentReceiptInfo a returnat eroare.\r\n";
    return false;
  }
  const bool paymentStarted = info.optionPaymentInitiated == '1';
  // What the device shows of it, for the caller to tell (IRP12).
  FiguresOfOpen(info, m_leftOpenSeen.sales, m_leftOpenSeen.amount);
  m_leftOpenSeen.paymentStarted = paymentStarted;
  std::unique_ptr<Comanda> command;
  BuildResult built;
  const char* what;
  if (paymentStarted) {
    m_noteText =
        "Exista un bon fiscal deschis anterior, cu o plata initializata. S-a adaugat comanda de inchidere a bonului "
        "precedent cu plata cash!\r\n";
    built = Build(&CommandDecoder::command_RCP, command);
    what = " command cash pay close fiscal receipt, previous receipt!\r\n";
  } else {
    m_noteText = "Exista un bon fiscal deschis anterior. S-a adaugat comanda de anulare a bonului precedent!\r\n";
    built = Build(&CommandDecoder::command_RXP, command);
    what = " command cancel fiscal receipt for previous opened receipt.\r\n";
  }
  if (built == BuildResult::Null) {
    m_errorText += std::string("Failed to create") + what;
    return false;
  }
  if (built == BuildResult::Exception) {
    m_errorText += std::string("Exception creating") + what;
    return false;
  }
  PushFront(std::move(command));
  return true;
}

void Receipt::FiguresOfOpen(const CurrentReceiptInfoRes& info, int& sales, double& amount) {
  std::string count;
  double scale = 1;
  for (int i = 0; i < CFG::NR_ZECIMALE.get(); ++i) scale *= 10;
  sales = SalesCounted(info, count) ? static_cast<int>(std::stol(count)) : -1;
  amount = std::round((info.number2 + info.number3 + info.number4 + info.number5 + info.number6) * scale) / scale;
}

bool Receipt::ClosesNonFiscalLeftOpen(const Comanda& command) {
  return dynamic_cast<const ComandaCloseNonFiscalReceipt_BonPrecedent*>(&command) != nullptr;
}

bool Receipt::AddCloseNonFiscalReceipt_BonPrecedent() {
  // The register takes no receipt while a non-fiscal one is open: it is
  // closed (printed as it stands), and told (IRP12).
  if (status.openedNonFiscalReceipt == 0) return true;
  m_leftOpenSeen.nonFiscal = true;
  m_noteText = "Exista un bon nefiscal deschis anterior. S-a adaugat comanda de inchidere a bonului nefiscal "
               "precedent!\r\n";
  std::unique_ptr<Comanda> command;
  switch (Build(&CommandDecoder::command_RCNP, command)) {
    case BuildResult::Null:
      m_errorText += "Failed to create command close non fiscal receipt for previous opened receipt.\r\n";
      return false;
    case BuildResult::Exception:
      m_errorText += "Exception creating command close non fiscal receipt for previous opened receipt.\r\n";
      return false;
    case BuildResult::Built:
      break;
  }
  PushFront(std::move(command));
  return true;
}

bool Receipt::GetVATrates() {
  if (CFG::IS_SIMULATION.get() != 0 || vatRatesLoaded) return true;
  vatRates = VATratesRes{};
  if (!device.WaitForDeviceReady()) {
    m_errorText += device.getExceptionString();
  } else if (!device.IFD22(vatRates)) {
    GetError();
  } else {
    vatRatesLoaded = true;
    return true;
  }
  m_attempt.failure = IRP_FAILURE_DEVICE;
  m_errorText += "\r\nNu se pot incarca grupele de TVA.";
  return false;
}

int Receipt::GetVATid(int percent) const {
  if (CFG::IS_SIMULATION.get() != 0) {
    switch (percent) {
      case 19: return 1;
      case 9: return 2;
      case 5: return 3;
      case 0: return 4;
      default: return 0;
    }
  }
  const double rates[] = {vatRates.vATrateA, vatRates.vATrateB, vatRates.vATrateC,
                          vatRates.vATrateD, vatRates.vATrateE, vatRates.alteTaxeF};
  for (int i = 0; i < 6; ++i)
    if (rates[i] == static_cast<double>(percent)) return i + 1;
  return 0;
}

bool Receipt::AppendDiscountToSale(const Comanda& discount) {
  ComandaDiscount* target = nullptr;
  if (!commands.empty() && (commands.back()->id == CMD_VANZARE || commands.back()->id == CMD_SUBTOTAL))
    target = dynamic_cast<ComandaDiscount*>(commands.back().get());
  if (target == nullptr) {
    m_errorText += "Discountul poate fi aplicat doar pentru comenzi de vanzari sau subtotal!";
    return false;
  }
  switch (discount.id) {
    case CMD_DISCOUNT_PROCENT:
      target->SetDiscount(dynamic_cast<const ComandaDiscountProcent&>(discount));
      break;
    case CMD_DISCOUNT_VALOARE:
      target->SetDiscount(dynamic_cast<const ComandaDiscountValoare&>(discount));
      break;
    case CMD_ADAOS_PROCENT:
      target->SetDiscount(dynamic_cast<const ComandaAdaosProcent&>(discount));
      break;
    case CMD_ADAOS_VALOARE:
      target->SetDiscount(dynamic_cast<const ComandaAdaosValoare&>(discount));
      break;
    default:
      return false;
  }
  return true;
}

bool Receipt::ReadCurrentReceipt(CurrentReceiptInfoRes& info) {
  try {
    if (!device.IFD83(info)) return false;
  } catch (const std::exception&) {
    // An answer whose numbers do not read counts as a failed read.
    return false;
  }
  // Its text lies in the device's reply fields, which the next command
  // overwrites: kept here until the next read of the receipt open.
  m_receiptSalesText = info.text1 == nullptr ? std::string() : std::string(info.text1);
  info.text1 = m_receiptSalesText.c_str();
  return true;
}

bool Receipt::StepsSent(const Comanda* upTo, std::vector<SentStep>& steps) {
  // What the attempt's receipt holds after each sale, correction or
  // subtotal sent (the receipt just opened first): its count of sales and
  // its amount in each group, with one unit of rounding a step and one more.
  steps.assign(1, SentStep());
  std::string ignored;
  Vanzari sent(ignored);
  try {
    for (const auto& command : commands) {
      const bool sale = command->id == CMD_VANZARE || command->id == CMD_STORNO_VANZARE;
      if (sale || command->id == CMD_SUBTOTAL) {
        if (command->id == CMD_VANZARE)
          sent.adaugaVanzare(dynamic_cast<ComandaBazaVanzare&>(*command));
        else if (command->id == CMD_STORNO_VANZARE)
          sent.adaugaStornare(dynamic_cast<ComandaBazaVanzare&>(*command));
        else
          sent.adaugaSubtotal(dynamic_cast<ComandaSubtotal&>(*command));
        SentStep step = steps.back();
        if (sale) ++step.sales;
        for (int g = 1; g <= Vanzari::kGroups; ++g) step.groups[g] = sent.groupTotal(g);
        ++step.slack;
        steps.push_back(step);
      }
      if (command.get() == upTo) break;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool Receipt::SalesCounted(const CurrentReceiptInfoRes& info, std::string& count) {
  count = Trimmed(info.text1 == nullptr ? std::string() : std::string(info.text1));
  bool counted = !count.empty() && count.size() < 9;
  for (char c : count) counted = counted && c >= '0' && c <= '9';
  return counted;
}

bool Receipt::StepHolds(const SentStep& step, long sales, const CurrentReceiptInfoRes& info) {
  if (step.sales != sales) return false;
  double scale = 1;
  for (int i = 0; i < CFG::NR_ZECIMALE.get(); ++i) scale *= 10;
  const double groups[] = {info.number2, info.number3, info.number4, info.number5, info.number6};
  for (int g = 1; g <= 5; ++g) {
    const double units = groups[g - 1] * scale;
    if (!(std::fabs(units - static_cast<double>(step.groups[g])) <= static_cast<double>(step.slack))) return false;
  }
  return true;
}

AttemptRule::Step Receipt::StepOf(const Comanda* command) const {
  if (command == nullptr) return AttemptRule::Step::Line;
  switch (RoleOf(*command)) {
    case Role::Open:
      return AttemptRule::Step::Open;
    case Role::Close:
      return AttemptRule::Step::Close;
    default:
      return AttemptRule::Step::Line;
  }
}

bool Receipt::RefusedByState() const {
  switch (device.engine().errorChar1()) {
    case 0x31:  // out of paper, printer failure
    case 0x32:  // registers overflow
    case 0x33:  // clock failure
    case 0x38:  // fiscal memory failure
    case 0x3A:  // missing external display
    case 0x3B:  // 24 hours without daily report
    case 0x3C:  // print head overheated
    case 0x3D:  // power cut in the receipt
    case 0x3E:  // electronic journal full
      return true;
    default:
      return false;
  }
}

AttemptRule::Seen Receipt::JudgeOpenReceipt(const CurrentReceiptInfoRes& info, const Comanda* failed) {
  using AttemptRule::Seen;
  std::string count;
  std::vector<SentStep> steps;
  if (!SalesCounted(info, count) || !StepsSent(failed, steps)) return Seen::Unread;
  const long sales = std::stol(count);
  if (sales > m_attempt.salesSent) return Seen::OpenWithOthers;
  // Every sale the register accepted of the attempt is on its receipt: one
  // that lacks any is another, opened after the attempt's was voided. Only
  // a sale whose answer was lost may be missing.
  const bool lastInDoubt = failed != nullptr && m_lastAnswer == AttemptRule::Answer::Unanswered &&
                           (failed->id == CMD_VANZARE || failed->id == CMD_STORNO_VANZARE);
  if (sales < m_attempt.salesSent - (lastInDoubt ? 1 : 0)) return Seen::OpenAnother;
  // The most each group can hold of what was sent: its highest amount
  // after any command sent, and a unit of rounding a command.
  double scale = 1;
  for (int i = 0; i < CFG::NR_ZECIMALE.get(); ++i) scale *= 10;
  const double groups[] = {info.number2, info.number3, info.number4, info.number5, info.number6};
  for (int g = 1; g <= 5; ++g) {
    std::int64_t ceiling = 0;
    for (const SentStep& step : steps) ceiling = std::max(ceiling, step.groups[g]);
    if (!(groups[g - 1] * scale <= static_cast<double>(ceiling + steps.back().slack))) return Seen::OpenWithOthers;
  }
  const bool asLeft =
      std::any_of(steps.begin(), steps.end(), [&](const SentStep& step) { return StepHolds(step, sales, info); });
  return asLeft ? Seen::OpenAsLeft : Seen::OpenOtherFigures;
}

Receipt::RegisterRead Receipt::ReadRegister(const Comanda* failed) {
  using AttemptRule::Seen;
  RegisterRead read;
  StatusRes status{};
  if (!device.WaitForDeviceReady() || !ReadStatus(device, status)) return read;
  read.stateFault = FatalFlagSet(status);
  const bool open = status.openedFiscalReceipt != 0;
  // Without its place (its open refused, or the place not read) only the
  // status tells: one open then is not known as its own.
  if (m_attempt.placeReceipt < 0) {
    read.seen = !open ? Seen::NoneOpen : StepOf(failed) == AttemptRule::Step::Open ? Seen::OpenAnother : Seen::Unread;
    return read;
  }
  int receipt = -1;
  int documents = -1;
  if (!device.WaitForDeviceReady() || !ReadCounters(device, receipt, documents)) return read;
  read.receipt = receipt;
  read.documents = documents;
  read.closedSincePlace = receipt != m_attempt.placeReceipt;
  const bool moved = read.closedSincePlace || documents != m_attempt.placeDocuments;
  if (!open) {
    read.seen = Seen::NoneOpen;
    return read;
  }
  // A receipt or document issued since its place: the receipt open was
  // opened after the attempt's was gone.
  if (moved) {
    read.seen = Seen::OpenAnother;
    return read;
  }
  if (!device.WaitForDeviceReady() || !ReadCurrentReceipt(read.info)) return read;
  read.figuresRead = true;
  // Open by the status, none by its own read: it tells its figures
  // otherwise.
  read.seen = (read.info.option0 & 0xFF) != '1' ? Seen::OpenOtherFigures : JudgeOpenReceipt(read.info, failed);
  return read;
}

ReceiptCheckFiguresRes Receipt::CheckFigures(const CurrentReceiptInfoRes& info) {
  ReceiptCheckFiguresRes figures{-1, 0, -1, 0};
  std::string count;
  if (SalesCounted(info, count)) figures.deviceSales = static_cast<std::int32_t>(std::stol(count));
  double scale = 1;
  for (int i = 0; i < CFG::NR_ZECIMALE.get(); ++i) scale *= 10;
  // In whole units of the decimals, as the device prints them.
  figures.deviceAmount =
      std::round((info.number2 + info.number3 + info.number4 + info.number5 + info.number6) * scale) / scale;
  std::vector<SentStep> steps;
  if (StepsSent(nullptr, steps)) {
    std::int64_t sent = 0;
    for (int g = 1; g <= 5; ++g) sent += steps.back().groups[g];
    figures.receiptSales = m_attempt.salesSent;
    figures.receiptAmount = static_cast<double>(sent) / scale;
  }
  return figures;
}

std::string Receipt::FiguresText(const ReceiptCheckFiguresRes& figures) {
  const int decimals = std::max(0, CFG::NR_ZECIMALE.get());
  const auto side = [&](std::int32_t sales, double amount) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, amount);
    return (sales >= 0 ? std::to_string(sales) : std::string("?")) + " vanzari in valoare de " + text;
  };
  return "casa arata " + side(figures.deviceSales, figures.deviceAmount) + ", fisierul " +
         side(figures.receiptSales, figures.receiptAmount);
}

bool Receipt::CloseCheckPasses() {
  using AttemptRule::Seen;
  RegisterRead read;
  int receipt = -1;
  int documents = -1;
  // The counters, then the receipt open: its read is the last before the
  // close.
  const bool counted = m_attempt.placeReceipt >= 0 && ReadCounters(device, receipt, documents);
  if (counted && device.WaitForDeviceReady() && ReadCurrentReceipt(read.info)) {
    read.figuresRead = true;
    read.closedSincePlace = receipt != m_attempt.placeReceipt;
    const bool moved = read.closedSincePlace || documents != m_attempt.placeDocuments;
    const bool open = (read.info.option0 & 0xFF) == '1';
    std::string count;
    std::vector<SentStep> steps;
    if (open && !moved && SalesCounted(read.info, count) && StepsSent(nullptr, steps) &&
        std::stol(count) == m_attempt.salesSent && StepHolds(steps.back(), m_attempt.salesSent, read.info))
      return true;
    if (open) {
      read.seen = moved ? Seen::OpenAnother : JudgeOpenReceipt(read.info, nullptr);
    } else {
      // Its own read tells none open: the status says whether one is.
      StatusRes status{};
      if (device.WaitForDeviceReady() && ReadStatus(device, status)) {
        read.stateFault = FatalFlagSet(status);
        read.seen = status.openedFiscalReceipt == 0 ? Seen::NoneOpen
                    : moved                         ? Seen::OpenAnother
                                                    : Seen::OpenOtherFigures;
      }
    }
    if (read.seen == Seen::NoneOpen) m_errorText += "Niciun bon fiscal deschis pe casa; nu s-a trimis inchiderea.\r\n";
  } else {
    GetError();
    m_errorText += "\r\nBonul deschis pe casa nu a putut fi citit inaintea inchiderii; nu s-a trimis inchiderea.\r\n";
  }
  ApplyRule(AttemptRule::Step::CloseCheck, AttemptRule::Answer::Checked, read);
  return false;
}

void Receipt::AfterFailure(AttemptRule::Step step, AttemptRule::Answer answer, const Comanda* failed) {
  ApplyRule(step, answer, ReadRegister(failed));
}

void Receipt::ApplyRule(AttemptRule::Step step, AttemptRule::Answer answer, const RegisterRead& read) {
  using AttemptRule::Verdict;
  AttemptRule::Facts facts;
  facts.step = step;
  facts.answer = answer;
  facts.seen = read.seen;
  facts.closedSincePlace = read.closedSincePlace;
  facts.forState = read.stateFault || (answer == AttemptRule::Answer::Refused && m_refusedByState) ||
                   (answer == AttemptRule::Answer::NotSent && m_notReadyByState);
  const AttemptRule::Decision decision = AttemptRule::Decide(facts);
  switch (decision.verdict) {
    case Verdict::Unknown:
      m_attempt.verdict = IRP_VERDICT_UNKNOWN;
      if (read.seen == AttemptRule::Seen::Unread && step != AttemptRule::Step::Close)
        m_errorText += "Casa nu a putut fi citita; bonul deschis nu a fost atins.\r\n";
      break;
    case Verdict::FailedForContent:
      m_attempt.verdict = IRP_VERDICT_FAILED_FOR_CONTENT;
      break;
    case Verdict::HeldForState:
      m_attempt.verdict = IRP_VERDICT_HELD_FOR_STATE;
      break;
    case Verdict::NotIssued:
      m_attempt.verdict = IRP_VERDICT_NOT_ISSUED;
      break;
    case Verdict::OwnCheckRefused:
      m_attempt.verdict = IRP_VERDICT_OWN_CHECK_REFUSED;
      m_errorText += "Bonul deschis pe casa nu are ce s-a trimis din acest bon";
      if (read.figuresRead) {
        m_attempt.figures = CheckFigures(read.info);
        m_errorText += " (" + FiguresText(m_attempt.figures) + ")";
      }
      m_errorText += "; nu a fost inchis.\r\n";
      break;
    case Verdict::OpenRefused:
      m_attempt.verdict = IRP_VERDICT_OPEN_REFUSED;
      break;
    case Verdict::CashierReceiptOpen:
      m_attempt.verdict = IRP_VERDICT_CASHIER_RECEIPT_OPEN;
      m_errorText += "Pe casa este deschis un bon pe care acest bon nu l-a deschis; nu a fost atins.\r\n";
      break;
    case Verdict::GoneAtTill:
      m_attempt.verdict = IRP_VERDICT_GONE_AT_TILL;
      m_errorText += "Bonul nu mai este deschis pe casa si niciun bon nu s-a inchis de la deschiderea lui: a fost "
                     "anulat pe casa.\r\n";
      break;
    case Verdict::ClosedSincePlace:
      m_attempt.verdict = IRP_VERDICT_CLOSED_SINCE_PLACE;
      m_errorText += "Bonul nu mai este deschis pe casa; casa a inchis un bon de la deschiderea lui.\r\n";
      break;
    case Verdict::SoldOnAtTill:
      m_attempt.verdict = IRP_VERDICT_SOLD_ON_AT_TILL;
      m_errorText += "Bonul deschis pe casa are ce nu s-a trimis din acest bon; nu a fost atins.\r\n";
      break;
  }
  if (decision.action == AttemptRule::Action::CancelOwn && ReadyForCleanUp()) CancelFiscalReceipt_BonCurent();
}

bool Receipt::ReadyForCleanUp() {
  if (device.WaitForDeviceReady()) return true;
  m_errorText += "Nu exista comunicare cu casa de marcat. Nu s-a putut face anularea bonului!\r\n";
  m_errorText += device.getExceptionString();
  return false;
}

bool Receipt::CancelFiscalReceipt_BonCurent() {
  std::unique_ptr<Comanda> cancel;
  switch (Build(&CommandDecoder::command_RXC, cancel)) {
    case BuildResult::Null:
      m_errorText += "Failed to create command cancel fiscal receipt for current receipt.\r\n";
      return false;
    case BuildResult::Exception:
      m_errorText += "Exception creating command cancel fiscal receipt for current receipt.\r\n";
      return false;
    case BuildResult::Built:
      break;
  }
  cancel->device = &device;
  if (cancel->ExecuteCommand()) {
    m_errorText += "Bonul a fost anulat!";
    m_attempt.ownCancel = CancelConfirmed() ? IRP_CANCEL_CONFIRMED : IRP_CANCEL_UNCONFIRMED;
    return true;
  }
  m_attempt.ownCancel = IRP_CANCEL_UNCONFIRMED;
  m_errorText += "Anularea bonului a esuat!\r\n";
  m_errorText += device.getExceptionString();
  return false;
}
