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
  // document counter read right before the receipt's open went out (-1
  // until then): its receipt is the one after them.
  struct Attempt {
    int stage = IRP_STAGE_NOTHING;
    int ownCancel = IRP_CANCEL_NONE;
    int salesSent = 0;
    int failure = IRP_FAILURE_NONE;
    int placeReceipt = -1;
    int placeDocuments = -1;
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
  // started. Passes when no receipt is open.
  bool AddCancelFiscalReceipt_BonPrecedent();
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
  // Whether the fiscal receipt open on the device now can be this attempt's
  // own, as the device tells it (ReadCurrentReceiptInfo): its count of
  // sales no more than the attempt sent, and that count with its amount in
  // each VAT group A to E as the commands sent up to AFailed (included)
  // left the receipt after one of them (within a unit of rounding a
  // command), and no receipt and no document issued since the counters read
  // right before the attempt's open (the receipt open stands where the
  // attempt's did). False, with the reason in the error text, when none is
  // open, when it holds otherwise or stands further on (a receipt the
  // cashier opened meanwhile), or when the device does not tell. Each read
  // goes out after the readiness wait.
  bool OpenReceiptMayBeOwn(const Comanda* failed);
  // Right before the close, every command before it answered: whether the
  // device tells plainly that the fiscal receipt open is not the attempt's
  // whole receipt (none open, another count of sales or other amounts than
  // all it sent, or a receipt or document issued since the attempt's
  // place). False where it does not tell (a read that fails): the close
  // goes as before. The reason goes into the error text.
  bool OpenReceiptShowsOtherThanSent();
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
  // numbers do not read.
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
  // Right before the receipt's open: the counters (the attempt's place),
  // then the readiness wait for the open itself. False, with the reason in
  // the error text, when either fails: the open is not sent.
  bool ReadPlaceBeforeOpen();
  void GetExecutionError(const Comanda& command);

  // The part a command plays in the attempt, for its stage.
  enum class Role { PreviousReceipt, Open, InReceipt, Close, ActsAtOnce };
  Role RoleOf(const Comanda& command) const;
  void NoteSending(const Comanda& command, Role role);
  void NoteOutcome(Role role, bool succeeded);
  // Why the command just run failed: refused by the device with an error
  // code, or without a usable answer.
  int FailureOfLastCommand();
  // Whether the command just run, which failed, is a sale of the receipt
  // the device never registered: it refused it, or it never went out.
  bool SaleNeverRegistered(const Comanda& command, Role role);
  // After the own cancel was accepted: a fresh status read shows no fiscal
  // receipt open, and nothing that acts at once was sent before.
  bool CancelConfirmed();

  Attempt m_attempt;
  bool m_opened = false;       // the attempt's open was sent
  bool m_closeSent = false;    // the attempt's close was sent
  bool m_actedAtOnce = false;  // a close, or a command outside any receipt, was sent
};
