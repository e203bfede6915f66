#pragma once
// A receipt: one text of receipt lines turned into an ordered list of
// command objects, checked, completed with the commands that open, close or
// clean up a receipt on the device, and run on the device one command after
// the other.
//
// The line-level part (recognising a line's syntax, skipping comments and
// header/footer lines, cutting it into fields) fills one field list per
// line. Loading holds the device's busy flag for the whole receipt, from the
// status check to the last command; a second receipt or device command is
// refused at once.
//
// The two kinds (ReceiptFiscal, ReceiptNonFiscal) decide which lines they
// accept, which automatic commands they add and how they recover after a
// failed command. A receipt object is reused for every receipt of its owner
// and used by one thread at a time.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/include/celdra.h"
#include "driver/receipts/attempt_rule.h"
#include "driver/receipts/comanda.h"
#include "driver/receipts/command_text_check.h"
#include "driver/receipts/command_detector.h"
#include "driver/receipts/file_identity.h"
#include "driver/receipts/receipt_info.h"
#include "driver/receipts/receipt_validation.h"
#include "driver/receipts/romanian_unicode_to_ascii.h"

class CommandDecoder;
class FiscalDevice;

class Receipt : public ReceiptInfo {
 public:
  // Results of GetCurrentCommandArguments.
  static constexpr int kRefused = 0;
  static constexpr int kCaretFields = CODARE_CARET;
  static constexpr int kCommaFields = CODARE_VIRGULA;
  static constexpr int kSkipLine = 10;

  // A command text longer than one frame of the link carries.
  static constexpr const char* kCommandTooLongText = "Eroare interna software: Dimensiunea comenzii depaseste 255!";

  // The "busy" refusal of a whole receipt.
  static constexpr const char* kBusyText = "Bonul nu a putut fi procesat! Alta operatiune rula in paralel";

  struct StatusRule {
    std::size_t position;  // byte offset of the flag in StatusRes
    const char* text;
    bool fatal;
  };
  // The status flags in the order they are checked.
  static const std::vector<StatusRule>& StatusRules();

  virtual ~Receipt() = default;
  Receipt(const Receipt&) = delete;
  Receipt& operator=(const Receipt&) = delete;

  // Runs the receipt read from a file (the path in the file system's
  // encoding), or held in a zero-terminated 8-bit text (null counts as
  // empty). The out texts are written as described at LoadReceiptCommon.
  bool LoadReceiptFromFile(const std::string& path, std::string& error, std::string& lastCommand,
                           std::string& lastCommandHex, std::string& information);
  bool LoadReceiptFromStream(const char* text, std::string& error, std::string& lastCommand,
                             std::string& lastCommandHex, std::string& information);

  // Classifies a trimmed, non-empty, folded line and fills arguments for
  // 1 (caret) and 2 (comma); 10 skips the line; 0 refuses it with errorText
  // set. The line may be changed in place ("84," and "54," lines).
  int GetCurrentCommandArguments(std::string& line);

  // Replaces, left to right, every "[\t]" (four characters) with "^".
  static void ReplaceTabs(std::string& line);
  // Cuts a line at the separator: a separator at the very end opens no new
  // field; two in a row give an empty field.
  static std::vector<std::string> CutFields(const std::string& line, char separator);

  const std::vector<std::string>& currentArguments() const { return arguments; }
  const std::string& errorText() const { return m_errorText; }
  const std::string& infoText() const { return m_infoText; }
  const std::string& noteText() const { return m_noteText; }
  // The file the last LoadReceiptFromFile read its text from; none when it
  // read no file.
  const std::optional<FileIdentity>& fileRead() const { return m_fileRead; }
  // The command list of the last receipt as it was run (or stopped).
  const CommandList& commandList() const { return commands; }

  // How far the last receipt got on the device (IRP_STAGE_... of celdra.h),
  // what became of its own cancel (IRP_CANCEL_...), how many of its sales
  // were sent (a sale the device refused, or that never went out, not
  // counted) and why it failed (IRP_FAILURE_...). Reset when a load
  // begins, also one refused as busy; kept up to date while it runs, so an
  // exception leaving the receipt leaves it as far as it got.
  // placeReceipt and placeDocuments: the device's last receipt number and
  // document counter read right after the receipt's open was answered, the
  // status read right after them showing it open (-1 until then): its
  // receipt is the one after them.
  // verdict: what the register showed after a failed command, or when the
  // reads right before the close showed other than all it sent
  // (IRP_VERDICT_..., AttemptRule); IRP_VERDICT_NONE otherwise.
  // closedAtPlace: its close was accepted right after the reads before it
  // showed the receipt open, holding all it sent, with the counters still
  // at the place: the receipt closed took the numbers after them.
  // figures: with IRP_VERDICT_OWN_CHECK_REFUSED, the register's figures and
  // the file's as sent (counts -1 where not told).
  struct Attempt {
    int stage = IRP_STAGE_NOTHING;
    int ownCancel = IRP_CANCEL_NONE;
    int salesSent = 0;
    int failure = IRP_FAILURE_NONE;
    int placeReceipt = -1;
    int placeDocuments = -1;
    int verdict = IRP_VERDICT_NONE;
    bool closedAtPlace = false;
    ReceiptCheckFiguresRes figures{-1, 0, -1, 0};
    // A receipt found open before the receipt (not its own), as the device
    // showed it, and what its clean-up did (IRP12).
    int leftOpen = IRP_LEFT_OPEN_NONE;
    int leftOpenSales = -1;
    double leftOpenAmount = 0;
  };
  const Attempt& attempt() const { return m_attempt; }

 protected:
  // Works with the process-wide device object and decoder.
  Receipt();
  // Works with the given ones (tests).
  Receipt(FiscalDevice& fiscalDevice, CommandDecoder& commandDecoder);

  // Accepts one decoded command into the list (or folds it into the last
  // one); false refuses the line with errorText set.
  virtual bool AddCommandToList(std::unique_ptr<Comanda> command) = 0;
  // Adds the automatic commands before execution.
  virtual bool ModifyReceiptCommandsList() = 0;
  // Recovery after a failed command (null when none was reached).
  virtual bool OnExecutionError(Comanda* failed) = 0;

  // Puts a command into the list (at the front or the back), pointing it at
  // this receipt's device.
  void PushFront(std::unique_ptr<Comanda> command);
  void PushBack(std::unique_ptr<Comanda> command);

  // The automatic command for a fiscal receipt left open on the device
  // (status flag 15): cancel it, or close it with cash when its payment has
  // started; for a non-fiscal receipt left open (status flag 14), no fiscal
  // one with it: close it. Passes when no receipt is open.
  bool AddCancelFiscalReceipt_BonPrecedent();
  bool AddCloseNonFiscalReceipt_BonPrecedent();
  // Whether the command is that close of a non-fiscal receipt left open.
  static bool ClosesNonFiscalLeftOpen(const Comanda& command);
  // That clean-up went unanswered and the register read right after it
  // showed no receipt open.
  bool leftOpenGone() const { return m_leftOpenGone; }
  // After a fiscal receipt's clean-up that went unanswered, the cancel that
  // follows it goes only into the receipt read before it, read again
  // unchanged right after it; a receipt open that is not that one is the
  // cashier's (told so), and one not read is left alone.
  void FollowUpCleanUpInDoubt();
  bool cleanUpInDoubt() const { return m_cleanUpInDoubt; }
  // The device's last command and its error text.
  void GetError();
  // Loads the device's VAT rates once per receipt (not in simulation).
  bool GetVATrates();
  // The VAT group (1 to 6) of a percentage, or 0 when none matches.
  int GetVATid(int percent) const;
  // Adds one sale or subtotal's discount or markup line to the last command.
  bool AppendDiscountToSale(const Comanda& discount);
  // Cancels the receipt open on the device (after a failed command), and
  // notes whether the device confirmed it.
  bool CancelFiscalReceipt_BonCurent();
  // Reads the register after a failed command (or with the reads before
  // the close showing other than all sent): its status, and with the
  // attempt's place known its counters and the receipt open, judged
  // against what was sent up to failed (included; null: all). The reads go
  // after one readiness wait. stateFault: a fatal status flag is set.
  struct RegisterRead {
    AttemptRule::Seen seen = AttemptRule::Seen::Unread;
    bool closedSincePlace = false;
    bool stateFault = false;
    bool figuresRead = false;  // info holds the receipt open
    CurrentReceiptInfoRes info{};
    int receipt = -1;    // the counters, where they were read
    int documents = -1;
  };
  RegisterRead ReadRegister(const Comanda* failed);
  // How the receipt open (its count of sales and its amount in each VAT
  // group A to E, as IFD83 tells them) stands against what was sent up to
  // failed (null: all): as one of the commands left it, holding what was
  // not sent, lacking a sale the register accepted of it (another's), or
  // otherwise. Unread when the amounts cannot be worked out.
  AttemptRule::Seen JudgeOpenReceipt(const CurrentReceiptInfoRes& info, const Comanda* failed);
  // Applies the rule to a failed command (or a refused close check) with
  // the register as read: the own receipt cancelled where the rule says
  // so, the verdict kept. The reason goes into the error text.
  void ApplyRule(AttemptRule::Step step, AttemptRule::Answer answer, const RegisterRead& read);
  // The register read after a failed command, and the rule applied.
  void AfterFailure(AttemptRule::Step step, AttemptRule::Answer answer, const Comanda* failed);
  // How the last command that failed was answered (set before
  // OnExecutionError).
  AttemptRule::Answer lastAnswer() const { return m_lastAnswer; }
  // The step a command plays, for the rule.
  AttemptRule::Step StepOf(const Comanda* command) const;
  void SetVerdict(int verdict) { m_attempt.verdict = verdict; }
  // What the attempt's receipt holds after each sale, correction or
  // subtotal sent up to upTo (included; null: all), the receipt just opened
  // first; false when the amounts cannot be worked out.
  struct SentStep {
    long sales = 0;
    std::int64_t groups[Vanzari::kGroups + 1] = {};
    std::int64_t slack = 1;
  };
  bool StepsSent(const Comanda* upTo, std::vector<SentStep>& steps);
  // Whether the receipt the device tells of (its count of sales and its
  // amount in each group A to E) is as the step left it.
  static bool StepHolds(const SentStep& step, long sales, const CurrentReceiptInfoRes& info);
  // The receipt's count of sales as the device tells it (digits only);
  // false when it does not tell one.
  static bool SalesCounted(const CurrentReceiptInfoRes& info, std::string& count);
  // The readiness wait before a command of the clean-up; when the device
  // is not ready, the error text says the receipt could not be cancelled.
  bool ReadyForCleanUp();
  // The device's ReadCurrentReceiptInfo; false when it fails or its
  // numbers do not read. Its text (the count of sales) stays valid until the
  // next such read, whatever commands go meanwhile.
  bool ReadCurrentReceipt(CurrentReceiptInfoRes& info);
  // Whether the receipt's close went out: from then on nothing may cancel
  // it, since the device may have closed it (and a receipt open now may be
  // another one).
  bool closeSent() const { return m_closeSent; }
  // Whether the attempt's own open went out.
  bool opened() const { return m_opened; }
  // Runs a builder of the decoder; null or an exception gives false with
  // the matching text set by the caller.
  enum class BuildResult { Built, Null, Exception };
  BuildResult Build(std::unique_ptr<Comanda> (CommandDecoder::*builder)(), std::unique_ptr<Comanda>& out);

  FiscalDevice& device;
  CommandDecoder& decoder;
  CommandDetector detector;
  RomanianUnicodeToAscii diacritics;
  bool hasFiscalOperations = false;
  bool hasPayment = false;
  bool hasFiscalCodeCommand = false;
  bool vatRatesLoaded = false;
  StatusRes status{};
  VATratesRes vatRates{};
  std::string m_errorText;
  std::string lastCommandText;
  std::string lastCommandHexText;
  std::string m_infoText;
  std::string m_noteText;
  std::vector<std::string> arguments;
  std::vector<std::string> lines;
  CommandList commands;
  ReceiptValidator validator;
  std::optional<FileIdentity> m_fileRead;
  CommandTextCheck textCheck;

 private:
  using Loader = std::function<bool()>;
  bool LoadReceiptCommon(const Loader& loader, std::string& error, std::string& lastCommand,
                         std::string& lastCommandHex, std::string& information);
  void ClearAll();
  // The status check before anything is sent.
  bool IFD85();
  bool CannotOpen();
  bool LoadFromText(const std::string& text);
  bool LoadReceiptCommands();
  bool ScanProperties(bool& validate);
  // Whether every command's texts fit one frame; false with the error text
  // naming the first line that does not.
  bool CommandTextsFit();
  // In simulation: the commands a real run adds are measured too, then
  // taken out again.
  bool SimulatedCommandTextsFit();
  bool ExecuteAllCommands();
  // Times the receipt is read before its close when the register is not
  // ready at once after the read.
  static constexpr int kCloseReadRounds = 3;
  // One readiness ping: true when the register answers ready. Another
  // status it answers is kept as telling a state.
  bool ReadyAtOnce();
  // Right after the receipt's open was answered: the counters (the
  // attempt's place), then the status, which must show the receipt open.
  // False, with the reason in the error text and the rule applied, when a
  // read fails or shows none open: nothing more is sent.
  bool ReadPlaceAfterOpen(const Comanda& open);
  // Right before a fiscal receipt's close, every command before it
  // answered: the receipt open (IFD83) and the counters. True when it
  // holds all the attempt sent, as sent, with the counters at the place;
  // otherwise the rule is applied and false returned: the close is not
  // sent.
  bool CloseCheckPasses();
  // The figures of a receipt refused by the check before its close: the
  // register's as it told them, the file's as sent.
  ReceiptCheckFiguresRes CheckFigures(const CurrentReceiptInfoRes& info);
  // "casa arata 1 vanzari in valoare de 4.40, fisierul 1 vanzari in valoare
  // de 5.00" (a count not told as "?").
  static std::string FiguresText(const ReceiptCheckFiguresRes& figures);
  void GetExecutionError(const Comanda& command);

  // The part a command plays in the attempt, for its stage.
  enum class Role { PreviousReceipt, Open, InReceipt, Close, ActsAtOnce };
  Role RoleOf(const Comanda& command) const;
  void NoteSending(const Comanda& command, Role role);
  void NoteOutcome(Role role, bool succeeded);
  // The command just run was answered as carried out (no error of the
  // command) with a state of the register beside it.
  bool AnsweredWithStateBeside() const;
  // After a close so answered, the register read: true when it shows the
  // receipt closed right at its place by that close (printed, the state
  // noted); otherwise the rule is applied to what it shows and false
  // returned.
  bool CloseCarriedOutAtPlace(const Comanda& close);
  // Why the command just run failed: refused by the device with an error
  // code, or without a usable answer.
  int FailureOfLastCommand();
  // Whether the command just run, which failed, is a sale of the receipt
  // the device never registered: it refused it, or it never went out.
  bool SaleNeverRegistered(const Comanda& command, Role role);
  // After the own cancel was accepted: a fresh status read shows no fiscal
  // receipt open, and nothing that acts at once was sent before.
  bool CancelConfirmed();

  // A refusal by the register's state: its first error character tells a
  // state (paper, the clock, the fiscal memory, 24 hours without a Z, the
  // print head, a power cut, the journal full).
  bool RefusedByState() const;

  Attempt m_attempt;
  // The receipt found open before this one, as read before its clean-up
  // command: its count of sales (-1: not told), its amount, and whether
  // its payment had started (closed with cash, not cancelled). Told in
  // m_attempt once the device answered that command.
  struct LeftOpenSeen {
    int sales = -1;
    double amount = 0;
    bool paymentStarted = false;
    bool nonFiscal = false;  // a non-fiscal receipt, closed by its command
  };
  LeftOpenSeen m_leftOpenSeen;
  // Its clean-up command went without an answer, and the register read
  // right after it showed no receipt open: carried out.
  bool m_leftOpenGone = false;
  // Sent and left without an answer, not known done.
  bool m_cleanUpInDoubt = false;
  // Read right after that clean-up: the receipt read before it, unchanged
  // (still there), or another one (opened since).
  bool m_leftOpenStillThere = false;
  bool m_leftOpenReplaced = false;
  // A fiscal receipt's figures as the register reads them: its count of
  // sales (-1 when not told) and its amount rounded to the decimals set.
  static void FiguresOfOpen(const CurrentReceiptInfoRes& info, int& sales, double& amount);
  // The first command of a document that opens no receipt, refused by the
  // device with an error code: told as a refused open.
  void DocumentRefusedOutright(const Comanda& refused);
  // A later command of a document that opens no receipt, refused with an
  // error code after the ones before it acted: the document is issued, the
  // refusal told beside it.
  void DocumentActedThenRefused();
  // Tells the receipt found open (IRP12) as its clean-up did: answered, or
  // sent and left in doubt.
  void TellLeftOpen(bool unanswered);
  // After its clean-up command failed: one sent and not answered is told,
  // done when a status read right after it shows nothing open.
  void TellCleanUpInDoubt();
  AttemptRule::Answer m_lastAnswer = AttemptRule::Answer::Unanswered;
  std::string m_receiptSalesText;  // of the last read of the receipt open
  // The readiness wait before the command that was not sent ended on the
  // device's own status (paper out, busy too long), not on its silence.
  bool m_notReadyByState = false;
  // The command that failed was refused with a code that tells a state.
  bool m_refusedByState = false;
  // The last single ping answered a status other than ready.
  bool m_pingToldState = false;
  bool m_opened = false;       // the attempt's open was sent
  bool m_closeSent = false;    // the attempt's close was sent
  bool m_actedAtOnce = false;  // a close, or a command outside any receipt, was sent
};
