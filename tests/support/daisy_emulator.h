#pragma once
// A Daisy fiscal cash register for tests: the register's side of the Daisy
// frame protocol on a pseudo-terminal, served by its own thread. It has its
// own frame and text code and never calls the driver's.
//
// Two layers:
//   DaisyDevice    the register itself, without I/O or threads: feed it the
//                  bytes the host wrote and it returns what to do (write
//                  bytes, send SYN for a while, wait for a confirm byte).
//   DaisyEmulator  a DaisyDevice behind a pseudo-terminal. The code under
//                  test opens portPath() like a serial port.
//
// Bytes as they travel (all numbers hexadecimal):
//   request  01, LEN, SEQ, CMD, data (n bytes), 05, BCC (4), 03 with
//            LEN = n + 0x24. BCC: the sum of LEN .. 05 modulo 0x10000 as four
//            hex digits, most significant first, each sent as 0x30 + digit.
//            The frame is read by its LEN. A LEN below 0x24, a byte other
//            than 05 after the data, a wrong BCC, a last byte other than 03,
//            or a frame still incomplete when the input pauses, is recorded
//            as malformed and answered NAK (15); it is not executed.
//   answer   01, LEN, SEQ, CMD, data, 04, six status bytes, 05, BCC, 03 with
//            LEN = n + 0x2B, the request's SEQ and CMD echoed, the data in
//            Windows-1250.
//   outside  a byte outside any frame is recorded (Bytes entry) and ignored.
//
// The register's SEQ rule: a request that carries the SEQ of the last
// request it answered is not executed again; that answer is sent again.
// NAKed, silenced and malformed requests do not count as answered.
//
// Which answer a request gets, first match wins:
//   1. the script of one-shot answers for its command (scriptAnswers);
//   2. the answer set for its command (setAnswer);
//   3. the handler for its command (setHandler), which reads and changes the
//      register's state;
//   4. an unknown command: no data and the InvalidCommand bit (byte 0,
//      bit 1) set.
// An answer without its own status bytes carries the register's status of
// the moment (DaisyDeviceState::statusNow).
//
// Text reports: for a command named by setTextReportCommands, or an answer
// marked textReport, each of the answer's lines is sent as 1A, the line in
// Windows-1250, 0A; the next line goes only after the host writes the
// confirm byte 11, then the answer frame follows. A new 01 from the host
// while a confirm is awaited ends the report without its answer.
//
// Faults (DaisyFault), each for the next n requests, globally or for one
// command (the command's own come first); one fault per request:
//   Nak            answers 15; not executed.
//   Syn            sends 16 every `synEvery` for `synFor`, then the answer.
//   Silence        answers nothing; not executed.
//   Garbage        sends `garbage` (default 55 AA 00 7F FF) before the
//                  answer's 01.
//   OtherSeq       the answer carries `seq` (default: the next SEQ) instead.
//   OtherCommand   the answer carries `cmd` (default: CMD + 1) instead.
//   WrongBcc       the answer's last BCC digit is off by one.
//   CutOff         only the first `keep` bytes of the answer (default: all
//                  but its 03).
//   NoStatusSeparator  the answer without its 04 (LEN and BCC fit).
//   AnswerLost     executed, and the answer withheld (or, `garbled`, its
//                  bytes from the data to the 05 sent as FF). A resend of
//                  that SEQ meets the fault again while it lasts.
// Raw mode (setRawMode) answers any bytes with the bytes a function gives,
// as a device of another family: no frames, no SEQ rule, everything
// recorded as Bytes entries.
//
// Everything received is logged in order (log()): every frame with its time,
// SEQ, CMD, data (decoded to UTF-8) and raw bytes, every malformed frame,
// and every byte outside a frame (the confirm bytes of text reports among
// them). Executions are counted per command.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/pty_pair.h"

namespace testsupport {

namespace daisy {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kStatusSeparator = 0x04;
inline constexpr std::uint8_t kSeparator = 0x05;
inline constexpr std::uint8_t kLineEnd = 0x0A;
inline constexpr std::uint8_t kConfirm = 0x11;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kSyn = 0x16;
inline constexpr std::uint8_t kLineStart = 0x1A;
inline constexpr std::uint8_t kRequestLenBase = 0x24;  // LEN of a request without data
inline constexpr std::uint8_t kAnswerLenBase = 0x2B;   // LEN of an answer without data

// Windows-1250 bytes of a UTF-8 text. Ș ș Ț ț become Ş ş Ţ ţ; other
// characters the code page lacks (and invalid UTF-8) become "?".
Bytes ToCp1250(std::string_view utf8);
// UTF-8 text of Windows-1250 bytes; the five unassigned bytes become "?".
std::string FromCp1250(const std::uint8_t* data, std::size_t size);
inline std::string FromCp1250(const Bytes& bytes) { return FromCp1250(bytes.data(), bytes.size()); }

// The four BCC bytes of the sum of the bytes.
Bytes Bcc(const std::uint8_t* begin, const std::uint8_t* end);
// A request frame as the host sends it.
Bytes EncodeRequest(std::uint8_t seq, std::uint8_t cmd, const Bytes& data);
// An answer frame.
Bytes EncodeAnswer(std::uint8_t seq, std::uint8_t cmd, const Bytes& data,
                   const std::array<std::uint8_t, 6>& status);

}  // namespace daisy

// The six status bytes. The default is a fiscalised register in PC mode
// with nothing wrong: 80 80 C0 80 80 88 (bit 7 of every byte is always set).
struct DaisyStatusBytes {
  std::array<std::uint8_t, 6> bytes{0x80, 0x80, 0xC0, 0x80, 0x80, 0x88};

  bool bit(int byte, int bit) const { return (bytes.at(static_cast<std::size_t>(byte)) >> bit) & 1; }
  DaisyStatusBytes& set(int byte, int bit, bool on = true);

  // The flags the drivers read.
  DaisyStatusBytes& syntaxError(bool on = true) { return set(0, 0, on); }
  DaisyStatusBytes& invalidCommand(bool on = true) { return set(0, 1, on); }
  DaisyStatusBytes& commandNotPermitted(bool on = true) { return set(1, 1, on); }
  DaisyStatusBytes& resetMemory(bool on = true) { return set(1, 2, on); }
  DaisyStatusBytes& wrongPassword(bool on = true) { return set(1, 6, on); }
  DaisyStatusBytes& paperEnd(bool on = true) { return set(2, 0, on); }
  DaisyStatusBytes& fiscalReceiptOpen(bool on = true) { return set(2, 3, on); }
  DaisyStatusBytes& nonFiscalReceiptOpen(bool on = true) { return set(2, 5, on); }
  DaisyStatusBytes& pcMode(bool on = true) { return set(2, 6, on); }  // PrintingAllowed
  DaisyStatusBytes& fiscalized(bool on = true) { return set(5, 3, on); }
  // Byte 3: 0x80 | n (n from 0 to 127).
  DaisyStatusBytes& errorNumber(int n);
  int errorNumber() const { return bytes[3] & 0x7F; }
};

// The register's state, for handlers. Later command sets add theirs here.
struct DaisyDeviceState {
  // The status the register reports; tests and handlers set its flags.
  DaisyStatusBytes status;
  // The receipt state: FiscalReceiptOpened (byte 2, bit 3) and
  // NonFiscalReceiptOpened (byte 2, bit 5) follow these.
  bool fiscalReceiptOpen = false;
  bool nonFiscalReceiptOpen = false;

  // The register's own data, served by the commands that
  // InstallDaisyRegisterCommands adds (tests/support/daisy_register.h).
  // Amounts are texts as the register writes them ("12.50"), so nothing
  // here depends on the process locale.
  // Identity: 90 answers model, "1,2,3" (firmware details) and series; 99
  // answers fiscalCode as it stands; 149 "R<n>" answers headerLines[n].
  std::string model = "EMU-D 1.02";
  std::string series = "DY123456";
  std::string fiscalCode = "RO123456\tx";
  std::map<int, std::string> headerLines{
      {40, "SC TEST SRL"}, {41, ""}, {46, "VA MULTUMIM"}, {47, "O ZI BUNA"}};
  // The day: 65 "T" answers the totals joined by ","; 113 "0,<lastReceipt>";
  // 110 "0.00,0.00,<lastZ>,<documents + 1>,0".
  std::vector<std::string> dailyTotals{"0.00", "0.00", "0.00", "0.00", "0.00"};
  int lastReceipt = 0;
  int lastZ = 0;
  int documents = 0;
  // VAT rates A..D (97); 96 "<password>,<A>,<B>,<C>,<D>" programs them
  // when the password is the service password, and otherwise answers with
  // WrongPassword set.
  std::array<std::string, 4> vatRates{"19.00", "9.00", "5.00", "0.00"};
  std::string servicePassword = "1234";
  // Departments by number (131). Read "R<n>": "P,<n>,<name>" LF
  // "<group>,<price>,<quantity>,<turnover>,<f4>,<f5>,<f6>,<unit>"; rename
  // "P<n>,<name>" LF "<group>,<price>,<f6>,<unit>": "P". A department that
  // is not there: "F".
  struct Department {
    std::string name;
    std::string group = "A";
    std::string price = "0.00";
    std::string quantity = "0.000";
    std::string turnover = "0.00";
    std::string f4 = "0";
    std::string f5 = "0";
    std::string f6 = "0";
    std::string unit = "1";
  };
  std::map<int, Department> departments;
  // Articles. 128 answers the register's constants, the article capacity
  // in field 16; 196 "R<n>" answers unit n as "P,<n>,<name>" TAB "0", or
  // "F" for a slot not used. 107 "F" / "N" read the first / next article
  // as "P,<plu>,<group>,<price>,0.000,0.00,0,<name>" LF "0,<department>",
  // and "F" after the last; 107 "P<group><plu>,<price>,<name>" LF
  // ",<department>" programs one ("P"), or answers "F" while
  // refusePluProgramming is set, or, while refuseUsedPlu is set, for a PLU
  // already programmed.
  int pluCapacity = 30000;
  std::map<int, std::string> units{{1, "BUC"}, {2, "KG"}, {3, "LIT"}};
  struct Article {
    std::string group = "A";
    std::string price = "1.00";
    std::string name;
    int department = 1;
  };
  std::map<int, Article> articles;
  bool refusePluProgramming = false;
  bool refuseUsedPlu = false;
  // The article of that name dropped from the table (its PLU then sold is
  // refused as not permitted, as for any PLU not programmed); false when
  // there is none.
  bool forgetArticle(const std::string& name);
  int lastArticleRead = 0;  // the PLU 107 "N" continues after
  // Misbehaving: 107 "N" answers the article read last again, for ever.
  bool repeatLastArticle = false;

  // Cash in the drawer and the day's cash in and out, in hundredths (70).
  std::int64_t cash = 0;
  std::int64_t cashIn = 0;
  std::int64_t cashOut = 0;
  // Text reports: 153 readies the next report command (73, 79, 94, 95),
  // which then sends reportLines in text-report mode; without 153 the
  // report is printed (answered without lines).
  bool reportReady = false;
  std::vector<std::string> reportLines;
  std::vector<std::string> printedReports;  // "<cmd> <data>" of each printed one

  // Receipts. 48 "1,<operatorPassword>,1" opens a fiscal receipt (a wrong
  // password: WrongPassword; while a Z report is due, the ResetMemory bit,
  // or a receipt already open: CommandNotPermitted); 57, 58, 54 and 53 add
  // to it; 56 closes it as lastReceipt + 1, answering "P,<number>"; 130
  // cancels it. 38, 42 and 39 open, fill and close a non-fiscal receipt.
  // 69 "3" prints an X report; 69 "1N" a Z report (lastZ + 1), which clears
  // ResetMemory and error number 82. 58 sells only a PLU of the table, at
  // most 9999.999 pieces. Every document closed counts in `documents`; a
  // receipt voided is one only while voidsAreDocuments is set (the
  // register's manual does not say whether it counts). While the paper is
  // out (EndOfPaper in `status`) nothing prints: 48, 57, 54, 58, 53, 56,
  // 38, 42, 39, 69 and 70 are refused (CommandNotPermitted), the receipt
  // open left as it was; a void (130) goes through, unless voidNeedsPaper
  // is set: a void prints its lines, and such a register refuses it
  // (CommandNotPermitted) while the paper is out, the receipt left open.
  std::string operatorPassword = "1";
  bool voidNeedsPaper = false;
  std::vector<std::string> receiptLines;  // "<cmd> <data>" of the open receipt ("HAND …" at the till)
  // What the open receipt prints, in order: the sales (58: the article's
  // name, quantity, price, value = quantity x price rounded half up, the
  // "$" adjustment, its VAT group), fiscal texts (54), the client's code
  // (57) and the payments (53).
  struct ReceiptItem {
    enum class Kind { Sale, Text, Client, Payment };
    Kind kind = Kind::Sale;
    std::string text;                // Sale: the name; Text: the line; Client: the code
    std::string quantity = "1.000";  // Sale
    std::int64_t price = 0;          // Sale, in hundredths
    std::int64_t value = 0;          // Sale; Payment: the amount (-1: the rest of the total)
    std::int64_t adjustment = 0;     // Sale
    std::string group = "A";         // Sale
    int code = 3;                    // Payment (3: cash)
  };
  std::vector<ReceiptItem> receiptItems;
  bool voidsAreDocuments = false;
  // Misbehaving: a sale's value rounded toward zero instead of half up.
  bool roundsSalesDown = false;
  std::vector<std::vector<std::string>> closedReceipts;  // fiscal, in order
  // 76 (the status of the fiscal transaction), as Daisy's PC protocol and
  // the public manuals of its family give it: "Open,Items,Amount", and with
  // the option "T" ",Tender". Open is "1" while a fiscal or a non-fiscal
  // receipt is open; Items, Amount and Tender are the sales count, the
  // total so far and the amount paid of the fiscal receipt open, else of
  // the last one closed (a receipt voided issued nothing). Amounts are
  // written as the register writes them elsewhere ("12.50").
  int lastReceiptItems = 0;
  std::int64_t lastReceiptAmount = 0;
  std::int64_t lastReceiptTender = 0;
  std::vector<std::vector<std::string>> nonFiscalReceipts;
  // 62 answers the clock as it stands; 64 answers "<lastZ>".
  std::string clock = "05-03-24 14:07:09";
  // 150 "P<n>,<value>" sets parameter n, "R<n>" answers "P,<value>".
  std::map<int, std::string> parameters{{14, "000"}, {17, "04"}};
  // The logo: 128 answers its size in fields 0 and 1; 115 "<row>,<hex>"
  // stores one row of (logoWidth + 7) / 8 bytes (a row at or past
  // logoHeight, or hexadecimal of another length: SyntaxError); a row
  // equal to refuseLogoRow gets CommandNotPermitted. 43 "L1" / "L0" turn
  // logo printing on and off.
  int logoWidth = 384;
  int logoHeight = 96;
  std::map<int, std::string> logoRows;
  int refuseLogoRow = -1;
  bool logoPrinting = false;

  // Reports from the Z history (73 and 95 by Z range "NNNN,NNNN", 79 and 94
  // by date range "ddmmyy,ddmmyy"), used while reportLines is empty: one
  // line "<i>" TAB "R" TAB "<NNNN>   <dd-mm-yyyy>   <total>" per Z of the
  // range (94 and 73 add a line "<i>" TAB "R" TAB "  TOTAL <total>"), then
  // "<i>" TAB "E" TAB.
  struct ZReport {
    int number = 0;
    std::string date;  // "dd-mm-yyyy"
    std::string total = "0.00";
  };
  std::vector<ZReport> zHistory;
  // The electronic journal, read with 195 "R<mode>,<from>,<to>,1" (mode 1
  // by document number, 2 by Z, 3 by date "ddmmyy"): journalHeader lines
  // first (TAB-free texts sent as "H" TAB text), then per document "D" TAB
  // "<number>" TAB "<z> <dd-mm-yyyy hh:mm:ss>", a "T" line, its lines as
  // "L" TAB text, and a last line "E".
  struct JournalDocument {
    JournalDocument() = default;
    JournalDocument(int ANumber, int AZ, std::string ADateTime, std::vector<std::string> ALines)
        : number(ANumber), z(AZ), dateTime(std::move(ADateTime)), lines(std::move(ALines)) {}
    int number = 0;
    int z = 0;
    std::string dateTime;  // "dd-mm-yyyy hh:mm:ss"
    std::vector<std::string> lines;
    // Bookkeeping of the tests, not sent: a fiscal receipt's total in
    // hundredths (-1: another document) and the host's commands of it (none
    // for a receipt rung at the till).
    std::int64_t total = -1;
    std::vector<std::string> commands;
  };
  std::vector<std::string> journalHeader;
  // Receipts closed by 56 and Z reports printed by 69 "1N" are added, with
  // the clock as their time (a Z report also to zHistory); so are
  // non-fiscal receipts closed by 39 (their lines, then "BON NEFISCAL") and
  // receipts voided while voidsAreDocuments is set.
  //
  // A fiscal receipt's lines, as printed on a line of lineWidth characters
  // (an amount to the right, its text to the left, cut to fit): the header
  // lines 40..45 that are not empty; per sale "<quantity> x <price>" when
  // the quantity is not 1, then "<name> <value> <group>", and for an
  // adjustment "REDUCERE" (or "MAJORARE") "<adjustment> <group>"; a fiscal
  // text as it is; "CIF CLIENT: <code>"; then "SUBTOTAL <total>", "TOTAL
  // <total>", per VAT group sold "TVA <group> <rate>% <vat>", "TOTAL TVA
  // <vat>", per payment "<NUMERAR|CARD|PLATA n> <amount>" (none: NUMERAR of
  // the total), "REST <change>" when cash paid more, the footer lines 46
  // and 47 that are not empty, and "BON FISCAL". The blank VAT group prints
  // as "E". A receipt voided prints its sales, then "BON ANULAT".
  std::vector<JournalDocument> journal;
  int lineWidth = 32;
  // Footer lines 46 and 47 are headerLines entries, written with 149
  // "P<n>,<text>"; once a fiscal receipt was closed since the last Z a
  // write is refused with error number 91. 128 gives footerWidth in field 8.
  int footerWidth = 32;
  int receiptsSinceZ = 0;

  // The signed-file export. 160 "S" readies it ("P"; refused with
  // CommandNotPermitted while refuseSignedExport). 73 "<from>,<to>,SignRep"
  // then sends transferItems instead of an answer frame: each packet item
  // is sent between 7E and 7C with 7C, 7D and 7E escaped as 7D, byte ^ 20,
  // and followed by a wait of up to ackWait for its acknowledgement; a raw
  // item is sent as it stands. With stallAfterPacket n (from 1), after the
  // n-th acknowledgement nothing more is sent, and up to stallAcks more
  // acknowledgements are awaited and recorded. Acknowledgements are kept
  // by the emulator (DaisyEmulator::acks).
  struct TransferItem {
    bool packet = true;
    std::vector<std::uint8_t> bytes;  // a packet unescaped, or raw bytes
  };
  bool refuseSignedExport = false;
  std::vector<TransferItem> transferItems;
  std::chrono::milliseconds ackWait{20000};
  int stallAfterPacket = 0;
  int stallAcks = 3;
  std::vector<std::string> signRepRequests;  // the data of each 73 …SignRep

  // The status of an answer given now: `status` with the receipt bits of
  // the receipt state added.
  DaisyStatusBytes statusNow() const;
  // What a cashier does at the till: voids the fiscal receipt open (as 130
  // does; false when none is open); opens a receipt (false when one is
  // open); sells an article of that value (in hundredths, group A) on the
  // receipt open, the program's or the cashier's (false when none is open);
  // gives a discount of that many hundredths on the last sale of the
  // receipt open (printed as its "REDUCERE" line; false when none is open,
  // it holds no sale, or the discount is not below the sale's value);
  // closes the receipt open, paid in cash, as 56 closes one (false when
  // none is open, or it holds no sale); rings a whole receipt of one sale
  // of that value (nothing may be open); and prints an X report, as 69 "3"
  // does, or a Z report, as 69 "1N" does (false when a receipt is open).
  bool voidOpenReceiptByHand();
  bool openReceiptByHand();
  bool sellByHand(const std::string& name, std::int64_t hundredths);
  bool discountByHand(std::int64_t hundredths);
  bool closeOpenReceiptByHand();
  void ringSaleByHand(const std::string& name, std::int64_t hundredths);
  bool xReportByHand();
  bool zReportByHand();
};

// One entry of the register's log.
struct DaisyFrame {
  enum class Kind {
    Frame,      // a sound request frame
    Malformed,  // a request that did not check (answered NAK)
    Bytes,      // bytes outside any frame
  };
  // What became of a sound frame.
  enum class Outcome {
    Executed,  // executed and answered (the answer possibly faulty)
    Repeated,  // the SEQ of the last answered request: its answer sent again
    Nak,       // refused with NAK by a fault
    Silent,    // ignored by a fault
  };
  Kind kind = Kind::Frame;
  daisy::Clock::time_point time;
  daisy::Bytes raw;        // the bytes as received
  std::uint8_t seq = 0;    // Frame (and Malformed, as far as received)
  std::uint8_t cmd = 0;
  daisy::Bytes dataBytes;  // Frame: the data as received (Windows-1250)
  std::string data;        // Frame: the data decoded to UTF-8
  // Malformed: "LEN", "separator", "BCC", "terminator" or "incomplete".
  std::string fault;
  Outcome outcome = Outcome::Executed;
  daisy::Bytes answer;     // the answer frame as written (NAK: 15), SYN and garbage left out
};

// What the emulator does for the register, in order.
struct DaisyAction {
  enum class Kind {
    Write,         // write `bytes`
    Syn,           // write 16 every `every` for `duration`
    AwaitConfirm,  // wait for the confirm byte 11 from the host
    AwaitAck,      // wait up to `duration` for a transfer acknowledgement
                   // (7E … 7C) and record it; none: the script ends
  };
  Kind kind = Kind::Write;
  daisy::Bytes bytes;
  std::chrono::milliseconds duration{0};
  std::chrono::milliseconds every{0};
};
using DaisyScript = std::vector<DaisyAction>;

// An answer to one request.
struct DaisyReply {
  std::string data;                        // UTF-8, sent in Windows-1250
  std::optional<DaisyStatusBytes> status;  // absent: the register's status now
  std::vector<std::string> lines;          // text-report lines (UTF-8)
  bool textReport = false;                 // send `lines` as a text report
  // Instead of an answer frame: these actions (a signed-file transfer).
  bool transfer = false;
  DaisyScript transferScript;
  // Carried out, and its answer lost on the line this once: its bytes from
  // the data to the 05 sent as FF (garbled), or none sent at all
  // (withheld), as the AnswerLost fault does; a resend of the same SEQ gets
  // the answer whole.
  bool garbled = false;
  bool withheld = false;

  static DaisyReply Data(std::string data) {
    DaisyReply r;
    r.data = std::move(data);
    return r;
  }
  static DaisyReply WithStatus(std::string data, DaisyStatusBytes status) {
    DaisyReply r = Data(std::move(data));
    r.status = status;
    return r;
  }
  static DaisyReply TextReport(std::vector<std::string> lines, std::string data = std::string()) {
    DaisyReply r = Data(std::move(data));
    r.lines = std::move(lines);
    r.textReport = true;
    return r;
  }
};

struct DaisyFault {
  enum class Kind {
    Nak,
    Syn,
    Silence,
    Garbage,
    OtherSeq,
    OtherCommand,
    WrongBcc,
    CutOff,
    NoStatusSeparator,
    AnswerLost,
  };
  Kind kind = Kind::Nak;
  std::chrono::milliseconds synFor{0};     // Syn
  std::chrono::milliseconds synEvery{60};  // Syn
  daisy::Bytes garbage;                    // Garbage (empty: 55 AA 00 7F FF)
  std::optional<std::uint8_t> seq;         // OtherSeq
  std::optional<std::uint8_t> cmd;         // OtherCommand
  std::optional<std::size_t> keep;         // CutOff
  bool garbled = false;                    // AnswerLost

  static DaisyFault Of(Kind kind) {
    DaisyFault f;
    f.kind = kind;
    return f;
  }
  static DaisyFault Nak() { return Of(Kind::Nak); }
  static DaisyFault Syn(std::chrono::milliseconds forTime,
                        std::chrono::milliseconds every = std::chrono::milliseconds(60)) {
    DaisyFault f = Of(Kind::Syn);
    f.synFor = forTime;
    f.synEvery = every;
    return f;
  }
  static DaisyFault Silence() { return Of(Kind::Silence); }
  static DaisyFault Garbage(daisy::Bytes bytes) {
    DaisyFault f = Of(Kind::Garbage);
    f.garbage = std::move(bytes);
    return f;
  }
  static DaisyFault OtherSeq(std::optional<std::uint8_t> seq = std::nullopt) {
    DaisyFault f = Of(Kind::OtherSeq);
    f.seq = seq;
    return f;
  }
  static DaisyFault OtherCommand(std::optional<std::uint8_t> cmd = std::nullopt) {
    DaisyFault f = Of(Kind::OtherCommand);
    f.cmd = cmd;
    return f;
  }
  static DaisyFault WrongBcc() { return Of(Kind::WrongBcc); }
  static DaisyFault CutOff(std::optional<std::size_t> keep = std::nullopt) {
    DaisyFault f = Of(Kind::CutOff);
    f.keep = keep;
    return f;
  }
  static DaisyFault NoStatusSeparator() { return Of(Kind::NoStatusSeparator); }
  static DaisyFault AnswerLost(bool garbled = false) {
    DaisyFault f = Of(Kind::AnswerLost);
    f.garbled = garbled;
    return f;
  }
};

// A count of requests a fault lasts for: until cleared.
inline constexpr int kDaisyUntilCleared = -1;

using DaisyHandler = std::function<DaisyReply(const DaisyFrame& request, DaisyDeviceState& state)>;
// Raw mode: the bytes received (as read) in, the bytes to write back out.
using DaisyRawResponder = std::function<daisy::Bytes(const daisy::Bytes& received)>;



// The register. Not thread-safe by itself.
class DaisyDevice {
 public:
  // One byte from the host; a finished request gives what to do.
  DaisyScript receive(std::uint8_t byte);
  // Bytes from the host in raw mode (rawMode() true).
  DaisyScript receiveRaw(const daisy::Bytes& bytes);
  // The input has paused: a frame still incomplete is recorded and NAKed.
  DaisyScript idle();
  // A byte the host wrote while a confirm was awaited (the confirm itself
  // among them).
  void recordOutside(std::uint8_t byte);

  void setHandler(std::uint8_t cmd, DaisyHandler handler) { handlers_[cmd] = std::move(handler); }
  // The handler set for cmd (none: an empty function), to be wrapped.
  DaisyHandler handler(std::uint8_t cmd) const {
    const auto it = handlers_.find(cmd);
    return it == handlers_.end() ? DaisyHandler() : it->second;
  }
  void setAnswer(std::uint8_t cmd, DaisyReply reply) { answers_[cmd] = std::move(reply); }
  void clearAnswer(std::uint8_t cmd) { answers_.erase(cmd); }
  // One-shot answers for cmd, used in order before anything else.
  void scriptAnswers(std::uint8_t cmd, std::vector<DaisyReply> replies);
  void setTextReportCommands(std::set<std::uint8_t> commands) { textReportCommands_ = std::move(commands); }

  // A fault for the next `count` requests (kDaisyUntilCleared: until
  // cleared); queued behind the faults already set.
  void addFault(DaisyFault fault, int count = 1);
  // The same for the requests of one command.
  void addCommandFault(std::uint8_t cmd, DaisyFault fault, int count = kDaisyUntilCleared);
  void clearFaults();

  void setRawMode(DaisyRawResponder responder) { raw_ = std::move(responder); }
  void clearRawMode() { raw_ = nullptr; }
  bool rawMode() const { return static_cast<bool>(raw_); }

  DaisyDeviceState& state() { return state_; }
  const DaisyDeviceState& state() const { return state_; }

  const std::vector<DaisyFrame>& log() const { return log_; }
  // The sound frames only.
  std::vector<DaisyFrame> frames() const;
  // Every byte received outside a frame, in order.
  daisy::Bytes bytesOutsideFrames() const;
  // Frames (sound and malformed) received so far.
  std::size_t frameCount() const { return frameCount_; }
  // Bytes taken from the line since the start; clearLog leaves it.
  std::uint64_t bytesTaken() const { return bytesTaken_; }
  // The last sound frame taken went unanswered (a silence, or its answer
  // withheld), nothing has gone back since, and no frame has begun after
  // it: the register stays silent until more comes.
  bool keepsSilent() const { return keptSilent_ && pending_.empty(); }
  int executions(std::uint8_t cmd) const;
  void clearLog();

 private:
  struct PendingFault {
    DaisyFault fault;
    int remaining;
  };

  DaisyScript take(std::uint8_t byte);
  DaisyScript finishFrame();
  DaisyScript malformed(std::string fault);
  DaisyScript answerFrame(DaisyFrame& frame);
  DaisyReply execute(const DaisyFrame& frame);
  std::optional<DaisyFault> takeFault(std::uint8_t cmd);
  void recordBytes(const daisy::Bytes& bytes);

  std::map<std::uint8_t, DaisyHandler> handlers_;
  std::map<std::uint8_t, DaisyReply> answers_;
  std::map<std::uint8_t, std::deque<DaisyReply>> scripts_;
  std::set<std::uint8_t> textReportCommands_;
  std::deque<PendingFault> faults_;
  std::map<std::uint8_t, std::deque<PendingFault>> commandFaults_;
  DaisyRawResponder raw_;
  DaisyDeviceState state_;

  std::vector<DaisyFrame> log_;
  std::map<std::uint8_t, int> executions_;
  std::size_t frameCount_ = 0;
  std::uint64_t bytesTaken_ = 0;
  bool keptSilent_ = false;

  daisy::Bytes pending_;  // a request being received
  std::optional<std::uint8_t> lastSeq_;  // SEQ of the last request answered
  daisy::Bytes lastAnswer_;              // its answer, as the register made it
  bool garbleThis_ = false;              // the answer being written is garbled (DaisyReply::garbled)
  bool withholdThis_ = false;            // ... or not written (DaisyReply::withheld)
};

// A DaisyDevice on a pseudo-terminal. The slave is raw from the start and
// the emulator keeps its own slave descriptor open, so the code under test
// may close and reopen portPath() without the master seeing a hang-up. Every
// method is safe to call from the test's thread while the emulator's thread
// serves the register.
class DaisyEmulator {
 public:
  DaisyEmulator();
  ~DaisyEmulator();
  DaisyEmulator(const DaisyEmulator&) = delete;
  DaisyEmulator& operator=(const DaisyEmulator&) = delete;

  // The device path to open ("/dev/pts/N").
  const std::string& portPath() const { return pty_.slavePath(); }

  void setHandler(std::uint8_t cmd, DaisyHandler handler);
  void setAnswer(std::uint8_t cmd, DaisyReply reply);
  void scriptAnswers(std::uint8_t cmd, std::vector<DaisyReply> replies);
  void setTextReportCommands(std::set<std::uint8_t> commands);
  void addFault(DaisyFault fault, int count = 1);
  void addCommandFault(std::uint8_t cmd, DaisyFault fault, int count = kDaisyUntilCleared);
  void clearFaults();
  void setRawMode(DaisyRawResponder responder);
  void setRawMode(daisy::Bytes answer);  // answers any bytes with these
  void clearRawMode();
  // Changes the register's status (under the emulator's lock).
  void setStatus(const std::function<void(DaisyStatusBytes&)>& change);
  // Holds the line to a serial speed, as a real one is (ten bits a byte):
  // what the host writes reaches the register only once its bytes would
  // have crossed the line, and every byte the register writes takes its
  // time too. 0 (the default) passes every byte at once.
  void setLineSpeed(int baud) { lineBaud_ = baud; }

  // Transfer acknowledgements as received, with their times.
  struct Ack {
    daisy::Clock::time_point time;
    daisy::Bytes bytes;
  };
  std::vector<Ack> acks() const;

  std::vector<DaisyFrame> log() const;
  std::vector<DaisyFrame> frames() const;
  daisy::Bytes bytesOutsideFrames() const;
  int executions(std::uint8_t cmd) const;
  void clearLog();

  // Waits until at least count frames have been received and dealt with
  // (their answers written); false when timeout passes first.
  bool waitForFrames(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until the predicate holds over the register; false on time-out.
  bool waitUntil(const std::function<bool(const DaisyDevice&)>& predicate,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Runs fn on the register under the emulator's lock (state, handlers).
  template <typename Fn>
  auto withDevice(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return fn(device_);
  }

 private:
  void run();
  // False when the emulator is stopping.
  bool perform(const DaisyScript& script);
  bool writeAll(const daisy::Bytes& bytes);
  bool sendSyn(std::chrono::milliseconds duration, std::chrono::milliseconds every);
  // Waits for the confirm byte; false when a new frame or the stop came
  // first.
  bool awaitConfirm(bool& stopping);
  // Waits for one acknowledgement; false on time-out or stop.
  bool awaitAck(std::chrono::milliseconds timeout, bool& stopping);
  // Reads what is there into input_, waiting at most timeout; false on
  // stop.
  bool readMore(std::chrono::milliseconds timeout, bool& gotBytes);
  void markServed();
  // Waits as long as count bytes take on a line held to its speed.
  void crossLine(std::size_t count) const;

  PtyPair pty_;
  std::atomic<int> lineBaud_{0};
  int stopPipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  DaisyDevice device_;
  std::deque<std::uint8_t> input_;  // read from the host, not yet given to the register
  std::size_t served_ = 0;  // frames received whose answers are written
  std::vector<Ack> acks_;
  std::thread thread_;
};

}  // namespace testsupport
