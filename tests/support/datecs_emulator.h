#pragma once
// A Datecs fiscal device for tests: the device's side of the Datecs frame
// protocol, on a pseudo-terminal and on loopback TCP at once, with one device
// state behind both. Test code only. Its frame code is its own: it never
// calls the driver's protocol classes, so a fault shared by both cannot pass.
//
// Two layers:
//   DatecsDevice    the protocol and the device state, without I/O or
//                   threads: feed it the bytes the host wrote (receive) and
//                   carry out the actions it returns.
//   DatecsEmulator  a DatecsDevice behind a pseudo-terminal and a loopback
//                   listener, served by its own thread.
//
// Frames (bytes as they travel):
//   request  0x01, LEN, SEQ, CMD, DATA, 0x05, BCC, 0x03
//            LEN = length of DATA + 42; DATA = each parameter in
//            Windows-1250 followed by a TAB; BCC = sum of the bytes from LEN
//            through 0x05, low 16 bits.
//   answer   0x01, LEN, SEQ, CMD, DATA, 0x04, STATUS (8 bytes), 0x05, BCC, 0x03
//            LEN = length of DATA + 51; SEQ and CMD those of the request;
//            DATA = the error code, then each data field, each followed by a
//            TAB.
//   LEN, CMD and BCC are four characters 0x30..0x3F, one per hex digit of a
//   16-bit value, most significant first.
// A request whose LEN, CMD or BCC characters fall outside 0x30..0x3F, whose
// LEN is below 42, whose 0x05 or 0x03 is not where LEN puts it, or whose BCC
// does not match is recorded as malformed and answered NAK (0x15). A frame
// that stops arriving is dropped as "incomplete" after 200 ms of quiet. Bytes
// outside a frame are ignored (they are in receivedBytes()).
//
// Sequence rule (the device's own): a request carrying the SEQ of the last
// request the device executed is not executed again; the device sends that
// request's answer again. It holds across TCP connections and across both
// transports, and it is what makes the driver's resends safe.
//
// Which answer an executed request gets, first match wins:
//   1. the queue for its command and first parameter (queueReply with a
//      parameter), then the queue for its command;
//   2. the default for its command and first parameter, then for its command
//      (setDefaultReply);
//   3. the handler for its command (setHandler); the device comes with
//      handlers for 123 ("1" identity, "3" last receipt and Z), 100 (text of
//      an error code), 62 (clock) and 69 (X, Z and departments reports,
//      counted in the state; refused with -111018 while a receipt is
//      open);
//   4. a command the device does not model: the CommandCodeInvalid status bit
//      and the error code set by setUnknownCommandError ("-100002" unless
//      set).
// Modelled further: 255 (the parameter store), 202 (logo upload), 124 (the
// journal's documents between two dates), 125 (option "0" selects a
// journal document by number and type: 0 the general number, 1 Z x 10000 +
// receipt number, 2 the Z, and answers DocNumber, RecNumber, Date, Type and
// Znumber, as the public X-series manual gives them; "1" reads the next line
// of the selected document, -100003 after the last), 76 (the fiscal receipt
// in progress, or the last one) and 84 (a QR code printed), 83 (VAT rates programmed), 88
// (department figures and names; the names are the "Dept_name" parameters of
// 255), 70 (cash in, cash out and the amount in the drawer) and 128 (the
// tax authority's signed files, see DatecsSignedFile).
// Status bytes come from the state (DatecsDeviceState::statusBytes) unless
// the answer carries its own.
//
// Faults (setFault and friends) hold for the next n sound frames, or until
// clearFaults when n is negative, and may be combined; see DatecsFault.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/manual_clock.h"
#include "tests/support/pty_pair.h"

namespace testsupport {

namespace datecs {

inline constexpr char kPreamble = 0x01;
inline constexpr char kTerminator = 0x03;
inline constexpr char kSeparator = 0x04;
inline constexpr char kPostamble = 0x05;
inline constexpr char kTab = 0x09;
inline constexpr char kNak = 0x15;
inline constexpr char kSyn = 0x16;
inline constexpr char kTextLine = 0x1A;

using Status = std::array<std::uint8_t, 8>;

// The device's date and time texts, "dd-MM-yy hh:mm:ss"; a two-digit year
// is 2000 + yy. Invalid when the text is not of that form.
QString FormatDateTime(const QDateTime& time);
QDateTime ParseDateTime(const QString& text);

// Windows-1250 through Qt's own codec.
QByteArray ToCp1250(const QString& text);
QString FromCp1250(QByteArrayView bytes);

// The four characters of a 16-bit value, and back (nullopt when a character
// lies outside 0x30..0x3F or there are not four).
QByteArray Hex4(unsigned value);
std::optional<unsigned> ReadHex4(QByteArrayView chars);

// A request frame as a host writes it (for tests that write frames by hand).
QByteArray EncodeRequest(std::uint8_t seq, int cmd, const QStringList& params);
// An answer frame; status as given (any length, for a short status).
QByteArray EncodeAnswer(std::uint8_t seq, int cmd, const QString& errorCode,
                        const QStringList& fields, QByteArrayView status);

}  // namespace datecs

enum class DatecsTransport { Serial, Tcp };

// A scripted answer.
struct DatecsReply {
  QString errorCode = QStringLiteral("0");
  QStringList fields;
  std::optional<datecs::Status> status;  // instead of the state's

  static DatecsReply Ok(QStringList fields = {});
  static DatecsReply Error(QString code, QStringList fields = {});
};

// One sound request received.
struct DatecsFrame {
  DatecsTransport transport = DatecsTransport::Serial;
  QByteArray raw;  // 0x01 .. 0x03
  std::uint8_t seq = 0;
  int cmd = 0;
  QStringList params;  // decoded from Windows-1250
  bool executed = false;  // false: a repeated SEQ, a NAK or silence fault, a raw reply
  QByteArray answer;      // what was written back for it (SYN bytes aside)
};

// One malformed request.
struct DatecsMalformedFrame {
  DatecsTransport transport = DatecsTransport::Serial;
  QByteArray raw;
  // "LEN", "CMD", "postamble", "BCC", "terminator" or "incomplete".
  QString fault;
};

// One document of the electronic journal.
struct DatecsJournalDoc {
  int number = 0;   // the general document number
  int type = 0;     // 1 fiscal receipt, 2 Z report, 4 non-fiscal receipt, 0 anything else
  int z = 0;        // fiscal receipt: the Z report that will close its day; Z report: its number
  int receipt = 0;  // fiscal receipt: its number within the day
  QDateTime time;
  // Its text, line by line, as 125 "1" reads it.
  QStringList lines = {};
};

// One signed file of the device (128). "0" with a first and last Z, or
// with two dates, prepares the listing of the files of that range (the
// listing is an item named "export.xml": one <file name=".." saveas=".."/>
// per file, UTF-8); "0" with a path prepares that file. "1" reads the item
// prepared: first its name and size, then one Base64 piece per call, of
// DatecsDeviceState::signedPieceLength characters; after the last piece,
// and before anything is prepared, -111018. A range without files is
// refused with DatecsDeviceState::signedNothingError, an unknown path with
// -101004.
struct DatecsSignedFile {
  QString path;     // on the device: the listing's name attribute
  QString saveAs;   // the listing's saveas attribute
  int z = 0;        // the Z report it belongs to
  QDateTime time;   // when it was made: the date ranges
  QByteArray bytes;
  // The name 128 "1" gives first; empty: the text after the path's last "/".
  QString name;
  std::optional<qint64> announcedSize;  // instead of the size of bytes
  std::optional<QStringList> pieces;    // instead of bytes in Base64 pieces
  int failAtPiece = 0;                  // 1..: that piece is refused with -111018
};

// The device's state, as far as modelled. Handlers read and change it.
struct DatecsDeviceState {
  // Status flags, bit by bit as the device reports them.
  bool coverOpen = false;                 // byte 0 bit 6
  bool generalError = false;              // byte 0 bit 5
  bool printingMechanismError = false;    // byte 0 bit 4
  bool noClientDisplay = false;           // byte 0 bit 3
  bool clockNotSynchronized = false;      // byte 0 bit 2
  bool block24Hours = false;              // byte 1 bit 2
  bool commandNotPermitted = false;       // byte 1 bit 1
  bool overflow = false;                  // byte 1 bit 0
  bool nonFiscalReceiptOpen = false;      // byte 2 bit 5
  bool journalNearlyFull = false;         // byte 2 bit 4
  bool fiscalReceiptOpen = false;         // byte 2 bit 3
  bool journalFull = false;               // byte 2 bit 2
  bool nearPaperEnd = false;              // byte 2 bit 1
  bool endOfPaper = false;                // byte 2 bit 0
  bool fiscalMemoryMissing = false;       // byte 4 bit 6
  bool fiscalMemoryError = false;         // byte 4 bit 5
  bool fiscalMemoryFull = false;          // byte 4 bit 4
  bool fewFiscalReportsLeft = false;      // byte 4 bit 3
  bool serialNumberSet = false;           // byte 4 bit 2
  bool taxNumberSet = false;              // byte 4 bit 1
  bool fiscalised = false;                // byte 5 bit 3
  bool fiscalMemoryFormatted = false;     // byte 5 bit 1
  // A byte set here replaces the one the flags give.
  std::array<std::optional<std::uint8_t>, 8> statusOverride;

  // Identity (123 "1"): serial number, NUI, two header lines, fiscal code
  // with its label.
  QString serialNumber = QStringLiteral("DT517985");
  QString nui = QStringLiteral("4000517985");
  QString header1 = QStringLiteral("SC EXEMPLU SRL");
  QString header2 = QStringLiteral("STR. PRINCIPALA NR. 1");
  QString fiscalCode = QStringLiteral("CIF: RO18547290");
  // Last receipt and Z (123 "3").
  int lastReceiptNumber = 57;
  QDateTime lastReceiptTime{QDate(2024, 3, 5), QTime(14, 2, 11)};
  int lastZNumber = 812;
  QDateTime lastZTime{QDate(2024, 3, 4), QTime(21, 30, 0)};
  // Texts the device gives for error codes (100); none by default.
  std::map<QString, QString> errorTexts;
  // Reports printed (69 "X", "Z", "D", counted under the upper-case letter).
  std::map<QString, int> reports;
  // The fiscal receipt in progress: its items, amount and amount paid in
  // bani, and what it has printed so far (its sales with their discounts
  // and its subtotals; its payments apart).
  int receiptItems = 0;
  qint64 receiptAmount = 0;
  qint64 receiptPaid = 0;
  // The receipt open's amount by VAT group (1..7), in bani: a percent
  // subtotal discount or markup is reckoned group by group, each rounded
  // to the ban.
  std::map<int, qint64> receiptGroups;
  QStringList receiptLines;
  QStringList receiptPayments;
  // The last fiscal receipt closed: its general document number, items,
  // amount and amount paid.
  int lastReceiptDocument = 0;
  int lastReceiptItems = 0;
  qint64 lastReceiptAmount = 0;
  qint64 lastReceiptPaid = 0;
  // 76 answers seven fields: whether a fiscal receipt is open ("1"/"0"),
  // its general document number (open: the number it will take, "nBon"),
  // the Z number of the day (last Z + 1), its receipt number (open: last
  // receipt + 1), its items, its amount and the amount paid: of the receipt
  // open, else of the last one closed (a voided receipt issued nothing).
  // The public X-series manual gives 76 as IsOpen, Number, Items, Amount,
  // Payed; the Z and the receipt number between Number and Items are the
  // layout the program reads (inferred).
  //
  // Every document that takes a general number ("nBon": 56, 39, a receipt
  // closed by hand) is kept in `journal` with its text, for 124 and 125.
  // A fiscal receipt's text: the header lines, per sale "<quantity> x
  // <price>" when the quantity is not 1 and "<name> <value> <VAT letter>",
  // a discount or surcharge as "REDUCERE"/"MAJORARE" with its amount, a
  // subtotal as "SUBTOTAL <amount>", "TOTAL <amount>", a line per payment
  // ("NUMERAR", "CARD" or "PLATA <n>" and the amount), "REST <amount>" when
  // there is change, "BON FISCAL", "Z:<zzzz> BF:<nnnn>" and the date.
  // With journalVoids, a voided receipt is a document too: what it printed,
  // "ANULAT" and its "Z: BF:" line, and it takes a general number.
  bool journalVoids = false;
  // Texts printed as a QR code (84 "4", text, size), in order.
  QStringList qrTexts;
  // The receipts (48 .. 56 or 60; 38 .. 39): 48 opens a fiscal receipt
  // ("I" and a client code: an invoice) when nothing is open and, when
  // operatorPassword is not empty, the password matches; 49 sells (price x
  // quantity, rounded, with a discount or surcharge of types 1 to 4), 51
  // gives the subtotal, 53 pays (an empty amount pays the rest), 54 prints a
  // text; 51 prints the subtotal and applies a discount or markup to it
  // (types as 49's: 1 markup in percent, 2 discount in percent, 3 markup of
  // an amount, 4 discount of an amount; a percent is reckoned on each VAT
  // group's amount and rounded there, an amount is spread over the groups
  // in proportion; a discount beyond the subtotal is refused with -111018);
  // 56 closes a fully paid receipt: the receipt number, "nBon" and the
  // last-receipt data of 123 "3" advance. 60 cancels the open receipt. 38
  // opens a non-fiscal receipt, 42 prints in it, 39 closes it ("nBon"
  // advances). 70 takes cash in or out. A command out of place is refused
  // with -111018. 50 gives the VAT rates of groups 1 to 7 (100.02: not in
  // use). 69 "Z" advances the Z number and restarts the receipt numbers.
  QString operatorPassword;
  std::array<QString, 7> vatRates = {QStringLiteral("19.00"), QStringLiteral("9.00"), QStringLiteral("5.00"),
                                     QStringLiteral("0.00"),  QStringLiteral("100.02"), QStringLiteral("100.02"),
                                     QStringLiteral("100.02")};
  QString invoiceClient;  // of the open receipt
  int receiptsCancelled = 0;
  int nonFiscalReceipts = 0;
  // End of paper (or, with coverOpenInstead, the cover open) appears with
  // the answer to the faultAfterCount-th execution of faultAfterCommand
  // (0: never). While the paper is out (the cover open), a command that
  // prints (38, 39, 42, 48, 49, 51, 53, 54, 56, 69, 70) is refused with
  // -112006 (-112007), unless an answer is scripted for it; 60 still voids,
  // unless voidNeedsPaper is set: a void prints its lines, and such a
  // register refuses 60 likewise while the paper is out (the cover open),
  // the receipt left open.
  int faultAfterCommand = 0;
  bool voidNeedsPaper = false;
  int faultAfterCount = 1;
  bool coverOpenInstead = false;
  // The injected clock moves on by this much after every frame answered, so
  // code that polls the device clock sees it change.
  std::uint64_t exchangeStepMs = 0;
  // Parameters (255): a read ([name, "", ""], or [name, index, ""]) answers
  // the value as the one data field; a write ([name, "" or index, value])
  // stores it. A name (or name and index) not held here is refused with
  // -101004. "Footer" holds indexes 0..9.
  std::map<QString, QString> parameters = {
      {QStringLiteral("PrnQuality"), QStringLiteral("10")},
      {QStringLiteral("EmptyLineAfterTotal"), QStringLiteral("0")},
      {QStringLiteral("DblHeigh_totalinreg"), QStringLiteral("0")},
      {QStringLiteral("Bold_payments"), QStringLiteral("0")},
      {QStringLiteral("ItemsCount"), QStringLiteral("1")},
      {QStringLiteral("LogoPrint"), QStringLiteral("0")},
      {QStringLiteral("PrintColumns"), QStringLiteral("42")},
      {QStringLiteral("DFR_needed"), QStringLiteral("0")},
      {QStringLiteral("UserIsVatRegistered"), QStringLiteral("1")},
      {QStringLiteral("nFBonDailyCount"), QStringLiteral("0")},
      {QStringLiteral("nBon"), QStringLiteral("4659")},
      {QStringLiteral("LastConnectionDate"), QStringLiteral("00-00-00 00:00:00")},
      {QStringLiteral("LastConnectionZrepNum"), QStringLiteral("0")},
      {QStringLiteral("LastConnectionState"), QString()},
      {QStringLiteral("LastConnectionErrorCode"), QStringLiteral("0")},
  };
  std::map<std::pair<QString, int>, QString> indexedParameters = {
      {{QStringLiteral("Footer"), 0}, QString()}, {{QStringLiteral("Footer"), 1}, QString()},
      {{QStringLiteral("Footer"), 2}, QString()}, {{QStringLiteral("Footer"), 3}, QString()},
      {{QStringLiteral("Footer"), 4}, QString()}, {{QStringLiteral("Footer"), 5}, QString()},
      {{QStringLiteral("Footer"), 6}, QString()}, {{QStringLiteral("Footer"), 7}, QString()},
      {{QStringLiteral("Footer"), 8}, QString()}, {{QStringLiteral("Footer"), 9}, QString()},
  };
  // Logo (202): "START" opens an upload, each other text is a Base64 piece
  // kept in order, "STOPP" or "STOP" completes it (the pieces decoded into
  // logoBitmap), "UPDATE" makes the device take over a new logo or print
  // quality (counted). A piece or an end without "START" is refused with
  // -101004.
  bool logoOpen = false;
  QByteArray logoText;
  QByteArray logoBitmap;
  int logoPieces = 0;
  int logoUploads = 0;
  int updates = 0;
  // The fiscal memory's Z reports (94 by date, 95 by Z number), oldest
  // first; empty by default. A report over a range that holds none of them
  // is refused with -101004. "0"/"1" print it (recorded in
  // fiscalMemoryPrinted as "<cmd> <type> <start> <stop>"), "10"/"11"
  // prepare its lines, "3" reads the next one, and -100003 ends them ("3"
  // with nothing prepared: -111018). The lines: "RAPORT MF", a line
  // "Z <n> <dd-MM-yy>" per Z and, detailed, "TVA Z <n>" after each.
  std::vector<std::pair<int, QDate>> fiscalMemory;
  QStringList fiscalMemoryPrinted;
  QStringList fiscalMemoryLines;
  int fiscalMemoryRead = -1;  // -1: nothing prepared
  // The electronic journal (124, 125), oldest first; empty by default. The
  // document 125 "0" selected last, and the next of its lines 125 "1" reads.
  std::vector<DatecsJournalDoc> journal;
  std::optional<DatecsJournalDoc> journalSelected;
  int journalCursor = 0;
  // The device clock (62): clockStart plus the time of the injected clock.
  QDateTime clockStart{QDate(2024, 3, 5), QTime(14, 7, 9)};
  const ManualClock* clock = nullptr;
  // VAT rates programmed (83: the rates of groups 1 to 5, stored as sent
  // into vatRates): the changes left, one fewer with each, answered as the
  // one data field; none left: refused with -111018.
  int vatChangesLeft = 30;
  // Departments (88, index 0..99): the sales count and turnover as the
  // device writes them; the name is the "Dept_name" parameter of the index
  // (indexedParameters, "DEP 1" .. "DEP 100" at the start). 88 answers the
  // count, the turnover and the name; another index: -101004.
  std::map<int, std::pair<QString, QString>> departmentSales;
  // Cash (70 type "0" in, "1" out, in bani): 70 answers the drawer, the
  // day's cash in and cash out, "0.00" form. More out than the drawer holds
  // is refused with -111018.
  qint64 cashInDrawer = 0;
  qint64 cashIn = 0;
  qint64 cashOut = 0;
  // Signed files (128), and what the next prepare of a range lists instead
  // of its files (raw bytes, when set).
  std::vector<DatecsSignedFile> signedFiles;
  std::optional<QByteArray> signedListing;
  int signedPieceLength = 48;
  QString signedNothingError = QStringLiteral("-105000");
  // The prepares, in order: "Z <first> <last>", "date <from> <to>" or
  // "file <path>".
  QStringList signedPrepared;
  // The item prepared, and how far it has been read (-1: nothing prepared,
  // 0: not yet its name).
  DatecsSignedFile signedItem;
  int signedRead = -1;

  // The amount of every fiscal receipt closed (56, or by hand), in bani, in
  // order.
  std::vector<qint64> closedReceiptAmounts;
  // What a cashier does at the till: voids the fiscal receipt open (as 60
  // does; false when none is open); rings a receipt of one sale of that
  // amount, or of those sales, paid in cash and closed (the receipt number,
  // "nBon" and 76's last receipt advance as with 56; nothing may be open);
  // opens a receipt (false when one is open), sells in the receipt open
  // (the program's own too), gives it a discount, and pays the rest in cash
  // and closes it (false when none is open).
  bool voidOpenReceiptByHand();
  void ringSaleByHand(qint64 amountBani);
  void ringReceiptByHand(const std::vector<std::pair<QString, qint64>>& sales);
  bool openReceiptByHand();
  void sellByHand(const QString& name, qint64 amountBani);
  // A discount on the receipt open (the program's own too) keyed at the
  // till: "REDUCERE -<amount>" printed, the amount lowered (never below
  // nothing); false when none is open or it holds no sale.
  bool discountByHand(qint64 amountBani);
  bool closeReceiptByHand();
  // An X report printed at the till (nothing may be open): a document of
  // its own, which takes a general number; false when something is open.
  bool xReportByHand();
  // A Z report printed at the till (nothing may be open): the day closed,
  // as 69 "Z" does (the Z number advances, the receipt numbers start
  // again), and a document of its own, which takes a general number; false
  // when something is open.
  bool zReportByHand();

  // The receipt open: one sale line printed (49) and the receipt closed
  // (56): its number, its document and its journal copy.
  void printSale(const QString& name, int vatGroup, qint64 priceBani, double quantity, int discountType,
                 qint64 discountBani, qint64 valueBani);
  void closeReceipt();
  // The journal document of this number, replacing one of that number.
  void keepDocument(DatecsJournalDoc doc);
  int takeDocumentNumber();

  QDateTime now() const;
  datecs::Status statusBytes() const;
};

using DatecsHandler = std::function<DatecsReply(const DatecsFrame& frame, DatecsDeviceState& state)>;

enum class DatecsFault {
  Nak,                 // answer 0x15; the request is not executed
  Silence,             // answer nothing; not executed
  DropAnswer,          // executed, the answer never sent
  Syn,                 // SYN bytes before the answer (setSyn): one SYN, the
                       // interval, the clock advanced by the step, and again
  Garbage,             // bytes before the 0x01 (setGarbage)
  PreviousSeq,         // the SEQ of the answer sent before
  OtherCmd,            // the command number plus one
  WrongBcc,            // BCC one above the right sum
  NoSeparator,         // no 0x04 between DATA and STATUS
  ShortStatus,         // only the first bytes of the status (setShortStatus)
  ControlBytesInData,  // 0x15 0x16 at the start of the first data field
  CloseBeforeAnswer,   // TCP: executed, then the connection closed unanswered
  CloseAfterAnswer,    // TCP: answered, then the connection closed
  CloseMidAnswer,      // TCP: executed, half of the answer sent, then closed
};

// What the I/O layer does for a frame.
struct DatecsAction {
  enum class Kind { Write, Syn, Close };
  Kind kind = Kind::Write;
  QByteArray bytes;                           // Write
  int synIntervalMs = 0;                      // Syn: real ms between SYN bytes
  std::optional<std::uint64_t> synSpanMs;     // Syn: injected-clock span; none: until cleared
  std::uint64_t synStepMs = 0;                // Syn: injected-clock ms per SYN

  static DatecsAction Write(QByteArray bytes) {
    DatecsAction a;
    a.bytes = std::move(bytes);
    return a;
  }
  static DatecsAction Close() {
    DatecsAction a;
    a.kind = Kind::Close;
    return a;
  }
};

// The protocol machine. Not thread-safe by itself.
class DatecsDevice {
 public:
  DatecsDevice();

  // Takes bytes the host wrote on a transport; returns what to do.
  std::vector<DatecsAction> receive(DatecsTransport transport, QByteArrayView bytes);
  // Drops a frame that stopped arriving on that transport.
  void idle(DatecsTransport transport);
  bool hasPartialFrame(DatecsTransport transport) const;
  // A new TCP connection: its partial frame is gone.
  void resetTransport(DatecsTransport transport);

  // Scripting.
  void queueReply(int cmd, DatecsReply reply);
  void queueReply(int cmd, const QString& firstParam, DatecsReply reply);
  void setDefaultReply(int cmd, DatecsReply reply);
  void setDefaultReply(int cmd, const QString& firstParam, DatecsReply reply);
  void setHandler(int cmd, DatecsHandler handler);
  void setUnknownCommandError(QString code) { unknownCommandError_ = std::move(code); }
  // The next frame is answered with exactly these bytes (and not executed).
  void queueRawReply(QByteArray bytes);
  // Drops every queued and default reply (the handlers stay).
  void clearReplies();
  // Runs after each request is executed, before its answer is written. A
  // fault set there holds for the frames after (a count of n for n - 1 of
  // them: this frame counts it down); a Silence set there also takes this
  // frame's answer.
  void setOnExecuted(std::function<void(const DatecsFrame& frame, DatecsDevice& device)> hook) {
    onExecuted_ = std::move(hook);
  }
  // Runs when a sound request arrives, before anything is done with it
  // (a resend of the last one too): what a cashier does at the till
  // between two commands of the program. A fault set there holds for this
  // frame too.
  void setOnReceived(std::function<void(const DatecsFrame& frame, DatecsDevice& device)> hook) {
    onReceived_ = std::move(hook);
  }

  // Faults: n frames, or until clearFaults when n < 0.
  void setFault(DatecsFault fault, int frames = 1);
  void setSyn(int intervalMs, std::optional<std::uint64_t> spanMs, std::uint64_t stepMs,
              int frames = 1);
  void setGarbage(QByteArray bytes, int frames = 1);
  void setShortStatus(int bytes, int frames = 1);
  // The fault starts with the next frame of command cmd (that frame
  // included) and then holds as setFault gives it.
  void setFaultAt(int cmd, DatecsFault fault, int frames = 1);
  // Another such fault, armed after those set before (setFaultAt drops
  // them all): the first not yet armed for command cmd starts with its next
  // frame.
  void addFaultAt(int cmd, DatecsFault fault, int frames = 1);
  void clearFaults();

  // Records.
  const std::vector<DatecsFrame>& frames() const { return frames_; }
  // Sound frames handled since the start; clearRecords leaves it.
  std::size_t framesHandled() const { return framesHandled_; }
  const std::vector<DatecsMalformedFrame>& malformed() const { return malformed_; }
  const QByteArray& receivedBytes() const { return received_; }
  // Bytes taken from either line since the start; clearRecords leaves it.
  std::uint64_t bytesTaken() const { return bytesTaken_; }
  // The last sound frame taken went unanswered (no answer, SYN or close:
  // silence, or an answer dropped), nothing has gone back since, and no
  // frame has begun after it: the register stays silent until more comes.
  bool keepsSilent() const { return keptSilent_ && serialPending_.isEmpty() && tcpPending_.isEmpty(); }
  int executions(int cmd) const;
  void clearRecords();

  DatecsDeviceState& state() { return state_; }
  const DatecsDeviceState& state() const { return state_; }

 private:
  void installReceiptHandlers();
  struct Parts {
    std::uint8_t seq = 0;
    int cmd = 0;
    QString errorCode;
    QStringList fields;
    datecs::Status status{};
  };

  void parse(DatecsTransport transport, std::vector<DatecsAction>& out);
  void onFrame(DatecsFrame frame, std::vector<DatecsAction>& out);
  void onMalformed(DatecsTransport transport, QByteArray raw, const char* fault,
                   std::vector<DatecsAction>& out);
  Parts execute(const DatecsFrame& frame);
  QByteArray encodeWithFaults(const Parts& parts);
  bool active(DatecsFault fault) const;
  void countDown();

  QByteArray& pending(DatecsTransport transport);

  DatecsDeviceState state_;
  std::map<int, std::vector<DatecsReply>> queue_;
  std::map<std::pair<int, QString>, std::vector<DatecsReply>> paramQueue_;
  std::map<int, DatecsReply> defaults_;
  std::map<std::pair<int, QString>, DatecsReply> paramDefaults_;
  std::map<int, DatecsHandler> handlers_;
  QString unknownCommandError_ = QStringLiteral("-100002");
  std::vector<QByteArray> rawReplies_;
  std::function<void(const DatecsFrame&, DatecsDevice&)> onExecuted_;
  std::function<void(const DatecsFrame&, DatecsDevice&)> onReceived_;

  std::map<DatecsFault, int> faults_;
  struct PendingFault {
    int cmd = 0;
    DatecsFault fault = DatecsFault::Nak;
    int frames = 1;
  };
  std::vector<PendingFault> faultsAt_;  // armed in order, one per frame
  int synIntervalMs_ = 2;
  std::optional<std::uint64_t> synSpanMs_;
  std::uint64_t synStepMs_ = 1000;
  QByteArray garbage_ = QByteArrayLiteral("xy");
  int shortStatusBytes_ = 3;

  std::optional<std::uint8_t> lastSeq_;  // of the last request executed
  Parts lastAnswer_;
  std::optional<std::uint8_t> previousAnswerSeq_;  // of the answer sent before

  std::vector<DatecsFrame> frames_;
  std::size_t framesHandled_ = 0;
  std::vector<DatecsMalformedFrame> malformed_;
  QByteArray received_;
  std::uint64_t bytesTaken_ = 0;
  bool keptSilent_ = false;
  std::map<int, int> executions_;
  QByteArray serialPending_;
  QByteArray tcpPending_;
};

// A DatecsDevice on a pseudo-terminal and on 127.0.0.1, served by one thread.
// The slave is raw from the start and the emulator keeps its own slave
// descriptor open, so the driver may close and reopen portPath() without the
// master seeing a hang-up. The listener takes one connection after another; a
// new one replaces the one before. Every method is safe from the test's
// thread while the emulator serves.
class DatecsEmulator {
 public:
  DatecsEmulator();
  // Listens for TCP on that address (host order, a 127.x address) instead of
  // 127.0.0.1.
  explicit DatecsEmulator(std::uint32_t AListenHost);
  ~DatecsEmulator();
  DatecsEmulator(const DatecsEmulator&) = delete;
  DatecsEmulator& operator=(const DatecsEmulator&) = delete;

  const std::string& portPath() const { return slavePath_; }
  std::uint16_t tcpPort() const { return tcpPort_; }
  // The injected clock: the device clock follows it and SYN faults advance it.
  ManualClock& clock() { return clock_; }

  // Runs fn on the device under the emulator's lock (state, script, records).
  template <typename Fn>
  auto withDevice(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return fn(device_);
  }
  // Shorthands.
  std::vector<DatecsFrame> frames() const;
  std::vector<DatecsMalformedFrame> malformed() const;
  QByteArray receivedBytes() const;
  int executions(int cmd) const;
  void setFault(DatecsFault fault, int frames = 1);
  // Also ends a SYN run that has no span.
  void clearFaults();

  // Waits until at least count sound frames have been handled (answers
  // written); false when timeout passes first.
  bool waitForFrames(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until the device has received at least count bytes in all.
  bool waitForReceived(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Paces SYN runs by the reader of the injected clock: after each SYN the
  // emulator waits (up to 200 ms) until the clock has been read again before
  // it advances it, so the code under test sees each SYN at the time it was
  // sent, however slowly it runs. For code whose clock seam reads clock().
  void paceSynByClockReads(bool on) { synPacedByClockReads_ = on; }
  // SYN bytes written so far.
  std::size_t synSent() const { return synSent_.load(); }
  // TCP connections accepted so far.
  std::size_t connections() const;

  // Writes bytes to the serial side now.
  void sendRaw(const QByteArray& bytes);
  // Keeps the serial side's input full of 'x' bytes until stopFlood, from a
  // thread of its own (call both from the test's thread).
  void startFlood();
  void stopFlood();
  // Waits until the flood has filled the input once.
  bool waitFloodFull(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Pulls the plug: closes the master, after which portPath() no longer
  // opens (EIO). The emulator's own slave descriptor stays open, so the
  // kernel never hands the port's number to another pseudo-terminal (a test
  // running beside this one) while this one lives. The serial side stays
  // dead.
  void unplug();

 private:
  void run();
  void perform(DatecsTransport transport, const std::vector<DatecsAction>& actions);
  void writeAll(DatecsTransport transport, QByteArrayView bytes);
  void runSyn(DatecsTransport transport, const DatecsAction& action);
  void wake();
  void waitClockRead(std::uint64_t readsBefore);
  bool stopRequested(int waitMs);
  void closeClient();
  void markServed();

  ManualClock clock_;
  PtyPair pty_;
  std::string slavePath_;
  int listen_ = -1;
  int client_ = -1;
  std::uint16_t tcpPort_ = 0;
  int stopPipe_[2] = {-1, -1};
  int wakePipe_[2] = {-1, -1};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  DatecsDevice device_;
  std::size_t served_ = 0;
  std::size_t steppedFrames_ = 0;  // frames the clock has moved on for
  std::size_t connections_ = 0;
  std::vector<QByteArray> toSend_;  // sendRaw, written by the thread
  std::size_t sendsQueued_ = 0;
  std::size_t sendsDone_ = 0;
  bool unplug_ = false;
  bool unplugged_ = false;
  std::atomic<std::size_t> synSent_{0};
  std::atomic<bool> synPacedByClockReads_{false};
  std::atomic<bool> flood_{false};
  std::atomic<bool> floodFull_{false};
  std::thread floodThread_;  // only while flooding
  std::atomic<unsigned> synGeneration_{0};  // clearFaults ends SYN runs
  std::chrono::steady_clock::time_point lastSerialInput_;
  std::chrono::steady_clock::time_point lastTcpInput_;
  std::thread thread_;
};

}  // namespace testsupport
