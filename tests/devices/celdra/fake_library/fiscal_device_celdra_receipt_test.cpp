// Receipt files and document copies of the Celdra device, against the
// recording stand-in of the library: the counters read around the receipt
// processor, the text it is given, and the parsing of journal copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/devices/celdra/driver_library.h"
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "platform/program_folder.h"
#include "tests/devices/celdra/fake_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using Lines = std::vector<std::string>;

class CeldraReceipt : public testsupport::FakeLibraryTest {
 protected:
  void SetUp() override {
    FakeLibraryTest::SetUp();
    // A register met for the first time: what an earlier case's journal
    // answered is not remembered.
    TCeldraFiscalDevice::ForgetSilentSelectionsForTests();
    // The device before the receipt: receipt 41 of the day after Z 6, 130
    // documents in all.
    Fake().Set("IFD81.last", "41");
    Fake().Set("IFD81.total", "130");
    Fake().Set("IFD84.z", "6");
  }

  // A receipt file with these bytes.
  QString ReceiptFile(const std::string& ABytes) {
    const auto path = folder_ / "bon.txt";
    testsupport::WriteFileBytes(path, ABytes);
    return QString::fromStdString(path.string());
  }

  TFiscalOperationResult Process(TFiscalReceiptProcessInfo& AInfo) {
    return device->ProcessReceiptFile(ReceiptFile("S^PAINE^450^1000^buc^1^1\r\n"), AInfo);
  }

  IFiscalDevicePtr device = std::make_shared<TCeldraFiscalDevice>();

 private:
  testsupport::TempDir folder_;
};

// The counters right before the receipt, the receipt, how far it got, its
// place and what it met, the counters again.
const Lines kReadPrintRead = {"IFD81()", "IFD84()", "IRP5(\"S^PAINE^450^1000^buc^1^1\\r\\n\")",
                              "IRP9()",  "IRP10()", "IRP11()",
                              "IFD81()", "IFD84()"};

TEST_F(CeldraReceipt, PrintedReceiptReportsTheNewCounters) {
  Fake().Set("IRP5.then.IFD81.last", "42");
  Fake().Set("IRP5.then.IFD81.total", "131");
  TFiscalReceiptProcessInfo info;
  info.ErrorMessage = QStringLiteral("stale");
  const TFiscalOperationResult result = Process(info);
  EXPECT_TRUE(result.Success);
  EXPECT_EQ(result.RawRequest, QStringLiteral("ProcessReceiptFile"));
  EXPECT_EQ(result.RawResponse, QStringLiteral("OK"));
  EXPECT_TRUE(info.Ok);
  EXPECT_TRUE(info.FiscalPrinted);
  EXPECT_EQ(info.AfterLastBillNumber, 42);
  EXPECT_EQ(info.AfterBillCount, 131);
  EXPECT_EQ(info.ZNumber, 7);  // the day still open: last Z + 1
  EXPECT_EQ(info.ErrorMessage, QString());
  EXPECT_EQ(Calls(), kReadPrintRead);
}

TEST_F(CeldraReceipt, FileEndingInAZReportIsNotAFiscalReceipt) {
  Fake().Set("IRP5.then.IFD81.last", "0");
  Fake().Set("IRP5.then.IFD81.total", "132");
  Fake().Set("IRP5.then.IFD84.z", "7");
  TFiscalReceiptProcessInfo info;
  EXPECT_TRUE(Process(info).Success);
  EXPECT_TRUE(info.Ok);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_EQ(info.ZNumber, 7);  // the new last Z
  EXPECT_EQ(info.AfterLastBillNumber, 0);
  EXPECT_EQ(info.AfterBillCount, 132);
}

TEST_F(CeldraReceipt, NonFiscalDocumentLeavesTheReceiptNumber) {
  Fake().Set("IRP5.then.IFD81.total", "131");
  TFiscalReceiptProcessInfo info;
  EXPECT_TRUE(Process(info).Success);
  EXPECT_TRUE(info.Ok);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_EQ(info.ZNumber, 7);
  EXPECT_EQ(info.AfterLastBillNumber, 41);
  EXPECT_EQ(info.AfterBillCount, 131);
}

struct TextCase {
  const char* name;
  std::string file;  // bytes on disk
  std::string sent;  // bytes the receipt processor receives
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class CeldraReceiptText : public CeldraReceipt, public testing::WithParamInterface<TextCase> {};

TEST_P(CeldraReceiptText, IsDecodedFoldedAndSentInTheCodePage) {
  TFiscalReceiptProcessInfo info;
  EXPECT_TRUE(device->ProcessReceiptFile(ReceiptFile(GetParam().file), info).Success);
  EXPECT_EQ(Fake().Get("IRP5.received"), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, CeldraReceiptText,
    testing::Values(
        // ă â î ș ț Ș Ț (comma below), ş (cedilla); € is in the code page,
        // the CJK letter is not.
        TextCase{"Utf8", "S^P\xC3\xA2ine alb\xC4\x83 \xC8\x99i \xC8\x9B\xC3\xAE\xC8\x98\xC8\x9A"
                         "\xC5\x9F^450\r\nTL^\xE2\x82\xAC \xE4\xB8\xAD\r\n",
                 "S^Paine alba si tiSTs^450\r\nTL^\x80 ?\r\n"},
        TextCase{"Utf8WithMark", "\xEF\xBB\xBFS^M\xC4\x83r\r\n", "S^Mar\r\n"},
        TextCase{"Windows1250", "S^P\xE2ine \xBAi \xFE\x80\n", "S^Paine si t\x80\n"}));

TEST_F(CeldraReceipt, FailingBeforeReadSendsNoReceipt) {
  struct Case {
    const char* failing;
    const char* message;
    QString expected;
  };
  for (const Case& c :
       {Case{"IFD81", "Casa nu raspunde", QStringLiteral("Casa nu raspunde")},
        Case{"IFD84", "Eroare Z", QStringLiteral("ReadLastZInfo failed. Eroare Z")}}) {
    Fake().Reset();
    Fake().Set(std::string(c.failing) + ".ok", "0");
    Fake().Set(std::string(c.failing) + ".msg", c.message);
    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult result = Process(info);
    EXPECT_FALSE(result.Success) << c.failing;
    EXPECT_EQ(result.RawRequest, QStringLiteral("GetLastReceiptAndZNumber"));
    EXPECT_EQ(result.ErrorMessage, c.expected);
    EXPECT_EQ(result.RawResponse, c.expected);
    EXPECT_FALSE(info.Ok);
    EXPECT_EQ(info.ErrorMessage, c.expected);
    for (const std::string& call : Calls())
      EXPECT_EQ(call.rfind("IRP5", 0), std::string::npos) << c.failing << ": receipt sent";
  }
}

TEST_F(CeldraReceipt, ReceiptRefusedByTheDeviceCarriesItsText) {
  Fake().Set("IRP5.ok", "0");
  Fake().Set("IRP5.error", "  Eroare la tip\xC4\x83rire: lipsa hartie\r\n");
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Process(info);
  const QString text = QStringLiteral("Eroare la tipărire: lipsa hartie");
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.RawRequest, QStringLiteral("ProcessReceiptFile"));
  EXPECT_EQ(result.ErrorMessage, text);
  EXPECT_TRUE(result.ErrorCode.isEmpty());
  EXPECT_FALSE(info.Ok);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_EQ(info.ErrorMessage, text);
  // The status, for whether it left a receipt open, and the counters once
  // more: unchanged, the refusal stands.
  Lines expected(kReadPrintRead.begin(), kReadPrintRead.end() - 2);
  for (const char* call : {"IRC13()", "IRC61(20)", "IFD51()", "IRC61(1000)", "IFD81()", "IFD84()"})
    expected.push_back(call);
  EXPECT_EQ(Calls(), expected);

  TFiscalUserFixableError fixable;
  EXPECT_TRUE(device->UserFixableError(info.ErrorMessage, fixable).Success);
  EXPECT_TRUE(fixable.Matched);
  EXPECT_EQ(fixable.Title, QStringLiteral("Lipsă hârtie"));
  EXPECT_EQ(device->ClassifyCommError(result), TFiscalCommErrorKind::cekNoPaper);
}

// A status record with the listed flags set.
std::string StatusFlags(std::initializer_list<int> ASet) {
  std::string bytes(38, '\0');
  for (int flag : ASet) bytes[static_cast<size_t>(flag)] = '\x01';
  return bytes;
}

// IRP5 fails, but the device may have issued the receipt (or printed the
// report) and lost only its answer. Unless the library cancelled the
// receipt before its close and the device confirmed it, the counters are
// read once more. With the attempt's place told by the library (read right
// after its open's answer: here the counters before the send), a receipt
// number moved on the same Z is a printed file when the first receipt after
// the place, read back from the journal, is the whole file, or, when the
// journal cannot tell (a copy the program cannot read, a register that
// serves no copies), when it is one receipt more after a close that went
// out; a new Z for a file with a Z-report line is a printed report.
// Counters unchanged: the failure stands. Anything else, and anything
// without the place, is a failure whose outcome is unknown.
// Journal copies of document 131 (the one after the 130 before the send)
// as the device answers them: receipt 42 holding the whole test file (one
// sale of PAINE, 4.50), and receipt 42 holding another sale.
const std::string kWholeFile =
    "SC EXEMPLU SRL\r\nJE de la Z rap 0007, doc 000131-000131\r\n1.000 buc x 4.50\r\n"
    "PAINE                   4.50 A\r\nTOTAL                   4.50\r\nNUMERAR                 4.50\r\n"
    "BON FISCAL: 0042\r\nBON NEFISCAL";
const std::string kAnother =
    "SC EXEMPLU SRL\r\nJE de la Z rap 0007, doc 000131-000131\r\n1.000 buc x 4.50\r\n"
    "APA                     4.50 A\r\nTOTAL                   4.50\r\nNUMERAR                 4.50\r\n"
    "BON FISCAL: 0042\r\nBON NEFISCAL";

TEST_F(CeldraReceipt, AFailureWhoseClosingAnswerWasLostIsToldFromTheCounters) {
  const std::string lost =
      "Command Close Fiscal Receipt failed:\r\nEroare: Read Timeout!\r\nAnularea bonului a esuat!\r\n";
  const QString lostText = QString::fromStdString(lost).trimmed();
  struct Case {
    const char* name;
    std::string file;
    std::map<std::string, std::string> device;  // stand-in values besides the lost close
    bool printed;        // Ok
    bool fiscal;         // FiscalPrinted
    int last, total, z;  // the counters reported
    bool readAgain;      // the counters read after the failure
    bool unknown;        // the failure may hide an issued receipt
  };
  const std::string sale = "S^PAINE^450^1000^buc^1^1\r\n";
  // A journal that answers with a text the program cannot read: the
  // counters alone tell.
  const std::string unreadable = "BON 42";
  // A register that acknowledges the journal selection and sends nothing
  // more, answering right after it: it serves no copies, and the counters
  // alone tell.
  const std::map<std::string, std::string> noCopies = {
      {"IFD96.ok", "0"}, {"IFD96.msg", "Formatul datelor primite de la casa de marcat este incorect!"}};
  const auto with = [](std::map<std::string, std::string> AValues, const std::map<std::string, std::string>& AMore) {
    AValues.insert(AMore.begin(), AMore.end());
    return AValues;
  };
  const Case cases[] = {
      {"receipt issued, no copies served", sale,
       with({{"IRP5.then.IFD81.last", "42"}, {"IRP5.then.IFD81.total", "131"}}, noCopies), true, true, 42, 131, 7,
       true, false},
      {"receipt issued", sale,
       {{"IRP5.then.IFD81.last", "42"}, {"IRP5.then.IFD81.total", "131"}, {"IFD96.block", unreadable}},
       true, true, 42, 131, 7, true, false},
      // A journal that selects nothing, or refuses the selection, is asked
      // again by the check of the held-back receipt: not told here.
      {"receipt issued, the journal selects nothing", sale,
       {{"IRP5.then.IFD81.last", "42"}, {"IRP5.then.IFD81.total", "131"}},
       false, false, 0, 0, 0, true, true},
      {"receipt issued, the journal refused", sale,
       {{"IRP5.then.IFD81.last", "42"},
        {"IRP5.then.IFD81.total", "131"},
        {"IFD96.ok", "0"},
        {"IFD96.msg", "Eroare raportata de catre casa de marcat, la procesarea comenzii: \r\nSTE1 (0x30) Command "
                      "OK\r\nSTE2 (0x32) Illegal command\r\n"}},
       false, false, 0, 0, 0, true, true},
      {"report printed", "Z^\r\n", {{"IRP5.then.IFD81.last", "0"}, {"IRP5.then.IFD84.z", "7"}},
       true, false, 0, 130, 7, true, false},
      {"template report printed", "A,1,______,_,__;1;Z;\r\n",
       {{"IRP5.then.IFD81.last", "0"}, {"IRP5.then.IFD84.z", "7"}}, true, false, 0, 130, 7, true,
       false},
      {"new Z without a report line", sale, {{"IRP5.then.IFD84.z", "7"}}, false, false, 0, 0, 0, true,
       true},
      // The close went out: unchanged counters do not show it not issued
      // (the receipt may be open still); only a confirmed cancel does.
      {"nothing moved", sale, {}, false, false, 0, 0, 0, true, true},
      {"read after fails", sale,
       {{"IRP5.then.IFD81.last", "42"}, {"IRP5.then.IFD81.ok", "0"}, {"IRP5.then.IFD81.msg", "x"}},
       false, false, 0, 0, 0, true, true},
      // A library that tells no place: the counters never tell it printed.
      {"no place told", sale,
       {{"IRP5.then.IFD81.last", "42"}, {"IFD51.status", StatusFlags({15})}, {"IRP10.last", ""}}, false, false,
       0, 0, 0, true, true},
      {"no place told, nothing moved", sale, {{"IFD51.status", StatusFlags({15})}, {"IRP10.last", ""}}, false,
       false, 0, 0, 0, true, true},
      // Without its place, the first receipt after the counters before the
      // call may be one rung at the till before the attempt's open, the
      // file's very goods on it: never taken for the file's.
      {"no place told, the journal shows the whole file", sale,
       {{"IRP5.then.IFD81.last", "42"},
        {"IRP5.then.IFD81.total", "131"},
        {"IFD96.block", kWholeFile},
        {"IRP10.last", ""}},
       false, false, 0, 0, 0, true, true},
      {"status unreadable", sale, {{"IRP5.then.IFD81.last", "42"}, {"IFD51.ok", "0"}}, false, false,
       0, 0, 0, true, true},
      {"cancelled", sale,
       {{"IRP5.then.IFD81.last", "42"},
        {"IRP5.error", "Command Comanda Vanzare failed:\r\nEroare\r\nBonul a fost anulat!"},
        {"IRP9.stage", "2"},
        {"IRP9.cancel", "2"}},
       false, false, 0, 0, 0, false, false},
      // Cancelled, but no status read confirmed it, and its close never went
      // out: one receipt more alone never makes it printed; the check of the
      // held-back receipt decides.
      {"cancel not confirmed", sale,
       {{"IRP5.then.IFD81.last", "42"},
        {"IRP5.then.IFD81.total", "131"},
        {"IRP5.error", "Command Comanda Vanzare failed:\r\nEroare\r\nBonul a fost anulat!"},
        {"IRP9.stage", "2"},
        {"IRP9.cancel", "1"}},
       false, false, 0, 0, 0, true, true},
      // The first receipt after the send, read back from the journal, is the
      // whole file: printed, named by that receipt (the first after the
      // send), whatever came after it.
      {"the journal shows the whole file", sale,
       {{"IRP5.then.IFD81.last", "42"}, {"IRP5.then.IFD81.total", "131"}, {"IFD96.block", kWholeFile}},
       true, true, 42, 131, 7, true, false},
      {"the whole file closed at the till", sale,
       {{"IRP5.then.IFD81.last", "42"},
        {"IRP5.then.IFD81.total", "131"},
        {"IFD96.block", kWholeFile},
        {"IRP9.stage", "2"}},
       true, true, 42, 131, 7, true, false},
      {"the whole file, then a receipt at the till", sale,
       {{"IRP5.then.IFD81.last", "43"}, {"IRP5.then.IFD81.total", "132"}, {"IFD96.block", kWholeFile}},
       true, true, 42, 131, 7, true, false},
      {"receipts more, the journal unreadable", sale,
       {{"IRP5.then.IFD81.last", "43"}, {"IRP5.then.IFD81.total", "132"}},
       false, false, 0, 0, 0, true, true},
      {"the journal shows another receipt", sale,
       {{"IRP5.then.IFD81.last", "42"}, {"IRP5.then.IFD81.total", "131"}, {"IFD96.block", kAnother}},
       false, false, 0, 0, 0, true, true},
      // A library that cannot tell how far the receipt got: the same.
      {"stage unknown", sale,
       {{"IRP5.then.IFD81.last", "42"},
        {"IRP5.then.IFD81.total", "131"},
        {"IRP5.error", "Command Comanda Vanzare failed:\r\nEroare\r\nBonul a fost anulat!"},
        {"IRP9.ok", "0"},
        {"IFD96.block", unreadable}},
       true, true, 42, 131, 7, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::filesystem::path log = platform::ProgramFolder() / "GeneralLog.txt";
    std::filesystem::remove(log);
    Fake().Set("IRP5.ok", "0");
    Fake().Set("IRP5.error", lost);
    // The place the library read right after its open: the counters before.
    Fake().Set("IRP10.last", "41");
    Fake().Set("IRP10.total", "130");
    for (const auto& [key, value] : c.device) {
      if (key == "IRP10.last" && value.empty())
        Fake().Unset(key);
      else
        Fake().Set(key, value);
    }
    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult result = device->ProcessReceiptFile(ReceiptFile(c.file), info);
    EXPECT_EQ(result.Success, c.printed);
    EXPECT_EQ(info.Ok, c.printed);
    EXPECT_EQ(info.FiscalPrinted, c.fiscal);
    EXPECT_EQ(info.AfterLastBillNumber, c.last);
    EXPECT_EQ(info.AfterBillCount, c.total);
    EXPECT_EQ(info.ZNumber, c.z);
    EXPECT_EQ(info.OutcomeUnknown, c.unknown);
    EXPECT_FALSE(info.ErrorMessage.isEmpty());
    if (!c.device.count("IRP5.error")) {
      EXPECT_EQ(info.ErrorMessage, lostText);
    }
    const Lines calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back() != "IRP9()" && calls.back() != "IRP10()" && calls.back() != "IRP11()", c.readAgain)
        << calls.back();
    const std::string warning =
        "Bon tiparit; raspunsul la inchiderea bonului s-a pierdut: " + info.ErrorMessage.toStdString();
    const std::string logged = std::filesystem::exists(log) ? testsupport::ReadFileBytes(log) : "";
    EXPECT_EQ(logged.find(warning) != std::string::npos, c.printed) << logged;
  }
}

// A void read from the journal as a document of its own tells that this
// register's voids take one: said by every later check of the register,
// also one that reads no journal; a register met afresh is not said to.
TEST_F(CeldraReceipt, AVoidReadInTheJournalTellsTheRegistersVoidsTakeADocument) {
  const std::string voidedCopy =
      "SC EXEMPLU SRL\r\nJE de la Z rap 0007, doc 000131-000131\r\n1.000 buc x 3.00\r\n"
      "CEAI                    3.00 A\r\nANULAT\r\nBON FISCAL: 0042\r\nBON NEFISCAL";
  auto witness = std::dynamic_pointer_cast<IFiscalReceiptWitness>(device);
  ASSERT_NE(witness, nullptr);
  const QString file = ReceiptFile("S^PAINE^450^1000^buc^1^1\r\n");
  const auto check = [&](const TFiscalLastReceiptInfo& ABefore) {
    TLastReceiptFacts facts;
    EXPECT_TRUE(witness->CheckLastReceipt(file, ABefore, 1, facts).Success);
    return facts.VoidsTakeDocument;
  };
  const TFiscalLastReceiptInfo before{41, 130, 6};
  EXPECT_FALSE(check(before));  // nothing read: counters unchanged
  Fake().Set("IFD81.last", "42");
  Fake().Set("IFD81.total", "132");
  Fake().Set("IFD96.block", voidedCopy);
  EXPECT_TRUE(check(before));
  EXPECT_TRUE(check(TFiscalLastReceiptInfo{42, 132, 6}));  // nothing read
  TCeldraFiscalDevice::ForgetSilentSelectionsForTests();
  EXPECT_FALSE(check(TFiscalLastReceiptInfo{42, 132, 6}));
}

// What the library tells of a failed receipt decides whether it is the
// file's own fault: its text refused before anything was sent, or a
// command of it refused by the device with an error code while its receipt
// was its own to the end. A link fault or the device's state never is,
// whatever the text says; nor is a receipt of its own found gone after it
// (a line of it sent after its open, or its close refused, no cancel of
// the library's, and the status showing none open: closed or voided at the
// till, ReceiptGoneAtTill). It also tells how many of the file's sales
// were sent, and whether the attempt left nothing open: its own cancel
// confirmed, or a status read after it showing none. A cancel of the
// library's own that was not confirmed leaves unknown who voided the
// receipt: not known unissued.
TEST_F(CeldraReceipt, OnlyTheFilesOwnFaultIsARefusalForContent) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> device;
    bool content;          // RefusedForContent
    bool notIssued;        // NotIssued
    bool unknown;          // OutcomeUnknown
    bool leftNothingOpen;  // LeftNothingOpen
    bool gone;             // ReceiptGoneAtTill
    int salesSent;
  };
  const std::string open = StatusFlags({15});
  const Case cases[] = {
      {"text refused", {{"IRP9.stage", "0"}, {"IRP9.failure", "1"}, {"IRP9.sales", "0"}}, true, true,
       false, false, false, 0},
      {"sale refused with a code, cancel confirmed",
       {{"IRP9.stage", "2"}, {"IRP9.cancel", "2"}, {"IRP9.failure", "2"}, {"IRP9.sales", "2"}}, true, true,
       false, true, false, 2},
      {"sale without an answer, cancel confirmed",
       {{"IRP9.stage", "2"}, {"IRP9.cancel", "2"}, {"IRP9.failure", "3"}, {"IRP9.sales", "1"}}, false, true,
       false, true, false, 1},
      // The status read after it shows no receipt open and the counters
      // read after that have not moved: it was never closed, and is not
      // open; the cancel's answer lost, whose void it was is not known.
      {"sale NACKed, cancel unanswered",
       {{"IRP9.stage", "2"}, {"IRP9.cancel", "1"}, {"IRP9.failure", "3"}, {"IRP9.sales", "1"}}, false, false,
       true, true, false, 1},
      {"sale NACKed, cancel unanswered, the receipt open",
       {{"IRP9.stage", "2"}, {"IRP9.cancel", "1"}, {"IRP9.failure", "3"}, {"IFD51.status", open}}, false,
       false, true, false, false, 1},
      {"sale NACKed, the status unreadable after it",
       {{"IRP9.stage", "2"}, {"IRP9.cancel", "1"}, {"IRP9.failure", "3"}, {"IRP5.then.IFD51.ok", "0"}}, false,
       false, true, false, false, 1},
      // No cancel of its own sent (none open when the library looked), and
      // none open now: gone at the till.
      {"sale without an answer, none open and no cancel",
       {{"IRP9.stage", "2"}, {"IRP9.failure", "3"}, {"IRP9.sales", "1"}}, false, false, true, true, true, 1},
      {"sale refused with a code, none open and no cancel",
       {{"IRP9.stage", "2"}, {"IRP9.failure", "2"}, {"IRP9.sales", "0"}}, false, false, true, true, true, 0},
      {"open refused with a code", {{"IRP9.stage", "1"}, {"IRP9.failure", "2"}, {"IRP9.sales", "0"}}, true,
       true, false, true, false, 0},
      {"open unanswered", {{"IRP9.stage", "1"}, {"IRP9.failure", "3"}, {"IRP9.sales", "0"}}, false, true,
       false, true, false, 0},
      {"open unanswered, the receipt open",
       {{"IRP9.stage", "1"}, {"IRP9.failure", "3"}, {"IRP9.sales", "0"}, {"IFD51.status", open}}, false, false,
       true, false, false, 0},
      // A close refused leaves its receipt open: none open after it, it was
      // closed or voided at the till before the close came.
      {"close refused with a code, none open", {{"IRP9.stage", "4"}, {"IRP9.failure", "2"}, {"IRP9.sales", "1"}},
       false, false, true, true, true, 1},
      {"device not ready", {{"IRP9.stage", "0"}, {"IRP9.failure", "3"}, {"IRP9.sales", "0"}}, false, true,
       false, false, false, 0},
      // Its close sent and its answer lost, then its own cancel confirmed,
      // by a library that tells no verdict: the close may have printed the
      // receipt, and a receipt open then may be another's. The cancel tells
      // nothing: never known unissued, so never sent again on it.
      {"close unanswered, own cancel confirmed, no verdict told",
       {{"IRP9.stage", "3"}, {"IRP9.cancel", "2"}, {"IRP9.failure", "3"}, {"IRP9.sales", "1"}}, false, false,
       true, true, false, 1},
      {"library cannot tell", {{"IRP9.ok", "0"}}, false, false, true, true, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Fake().Set("IRP5.ok", "0");
    Fake().Set("IRP5.error", "Command Comanda Vanzare failed:\r\nEroare");
    for (const auto& [key, value] : c.device) Fake().Set(key, value);
    TFiscalReceiptProcessInfo info;
    EXPECT_FALSE(Process(info).Success);
    EXPECT_FALSE(info.Ok);
    EXPECT_EQ(info.RefusedForContent, c.content);
    EXPECT_EQ(info.NotIssued, c.notIssued);
    EXPECT_EQ(info.OutcomeUnknown, c.unknown);
    EXPECT_EQ(info.LeftNothingOpen, c.leftNothingOpen);
    EXPECT_EQ(info.ReceiptGoneAtTill, c.gone);
    EXPECT_EQ(info.SalesSent, c.salesSent);
  }
}

// The program's own refusals of a file before the library sees it are the
// file's own fault.
TEST_F(CeldraReceipt, AFileTheProgramRefusesIsRefusedForItsContent) {
  TFiscalReceiptProcessInfo info;
  const std::string nulBeforeMore = std::string("S^A^100^1000^buc^A^1\r\n") + '\0' + "P^1^100\r\n";
  EXPECT_FALSE(device->ProcessReceiptFile(ReceiptFile(nulBeforeMore), info).Success);
  EXPECT_TRUE(info.RefusedForContent);
  EXPECT_EQ(info.Stage, TReceiptAttemptStage::rasNothing);
  for (const std::string& call : Calls()) EXPECT_EQ(call.rfind("IRP5", 0), std::string::npos) << "sent";

  // Gone before it could be read.
  const QString gone = ReceiptFile("S^A^100^1000^buc^A^1\r\n");
  std::filesystem::remove(gone.toStdString());
  info = TFiscalReceiptProcessInfo();
  EXPECT_FALSE(device->ProcessReceiptFile(gone, info).Success);
  EXPECT_TRUE(info.RefusedForContent);
}

TEST_F(CeldraReceipt, RefusedReceiptWithoutTextFails) {
  Fake().Set("IRP5.ok", "0");
  Fake().Set("IRP5.nullerror", "1");
  TFiscalReceiptProcessInfo info;
  EXPECT_FALSE(Process(info).Success);
  EXPECT_FALSE(info.Ok);
  EXPECT_EQ(info.ErrorMessage, QString());
}

// The roll ends on this very receipt: the receipt is printed, the counters
// cannot be read. Reporting a failure would make the caller print it again
// after the paper change.
TEST_F(CeldraReceipt, FailingAfterReadKeepsThePrintedReceiptPrinted) {
  struct Case {
    const char* failing;
    const char* message;
    QString expected;
  };
  for (const Case& c :
       {Case{"IFD81", "Imprimanta nu are hartie", QStringLiteral("Imprimanta nu are hartie")},
        Case{"IFD84", "Fara raspuns", QStringLiteral("ReadLastZInfo failed. Fara raspuns")}}) {
    SetUp();
    Fake().Set("IRP5.then.IFD81.last", "42");
    Fake().Set(std::string("IRP5.then.") + c.failing + ".ok", "0");
    Fake().Set(std::string("IRP5.then.") + c.failing + ".msg", c.message);
    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult result = Process(info);
    EXPECT_TRUE(result.Success) << c.failing;
    EXPECT_EQ(result.RawRequest, QStringLiteral("ProcessReceiptFile"));
    EXPECT_TRUE(info.Ok);
    EXPECT_FALSE(info.FiscalPrinted);
    EXPECT_EQ(info.AfterLastBillNumber, 0);
    EXPECT_EQ(info.AfterBillCount, 0);
    EXPECT_EQ(info.ZNumber, 0);
    EXPECT_EQ(info.ErrorMessage, c.expected);
    const std::string log =
        testsupport::ReadFileBytes(platform::ProgramFolder() / "GeneralLog.txt");
    EXPECT_NE(log.find("Bon tiparit; contoarele nu au putut fi citite: " +
                       c.expected.toStdString()),
              std::string::npos)
        << log;
  }
}

TEST_F(CeldraReceipt, UnreadableFileIsNotSent) {
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result =
      device->ProcessReceiptFile(QStringLiteral("/nonexistent/bon.txt"), info);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.RawRequest, QStringLiteral("ProcessReceiptFile"));
  EXPECT_FALSE(result.ErrorCode.isEmpty());  // the error's class name
  EXPECT_FALSE(result.ErrorMessage.isEmpty());
  EXPECT_FALSE(info.Ok);
  EXPECT_EQ(info.ErrorMessage, result.ErrorMessage);
  EXPECT_EQ(Calls(), Lines{});  // the file is read before the device is asked anything
}

// The library takes the receipt as a C string: a NUL byte inside the file
// would end the text there, and the lines after it would never reach the
// device while the rest is printed.
TEST_F(CeldraReceipt, TextAfterANulByteIsNotCutOffSilently) {
  using namespace std::string_literals;
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = device->ProcessReceiptFile(
      ReceiptFile("S^PAINE^450^1000^buc^1^1\r\n\0S^LAPTE^599^1000^buc^1^1\r\nP^1^1049\r\n"s), info);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.RawRequest, QStringLiteral("ProcessReceiptFile"));
  EXPECT_FALSE(result.ErrorMessage.isEmpty());
  EXPECT_FALSE(info.Ok);
  EXPECT_EQ(info.ErrorMessage, result.ErrorMessage);
  EXPECT_EQ(Calls(), Lines{});  // nothing sent, nothing read
}

// NUL bytes only at the end (a padded file) lose nothing: the receipt is sent.
TEST_F(CeldraReceipt, NulPaddingAtTheEndIsStillSent) {
  using namespace std::string_literals;
  TFiscalReceiptProcessInfo info;
  EXPECT_TRUE(device->ProcessReceiptFile(
                        ReceiptFile("S^PAINE^450^1000^buc^1^1\r\n\0\0\0\r\n\0"s), info)
                  .Success);
  EXPECT_TRUE(info.Ok);
  EXPECT_EQ(Fake().Get("IRP5.received"), "S^PAINE^450^1000^buc^1^1\r\n");
}

// ---- Document copies ----------------------------------------------------------------

struct CopyCase {
  const char* name;
  std::string journal;  // what the library returns
  QString text;         // the copy's text
  const char* kind;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CeldraDocumentCopy : public testsupport::FakeLibraryTest,
                           public testing::WithParamInterface<CopyCase> {
 protected:
  IFiscalDevicePtr device = std::make_shared<TCeldraFiscalDevice>();
};

TEST_P(CeldraDocumentCopy, IsCutAfterTheMarkerAndClassified) {
  Fake().Set("IFD96.block", GetParam().journal);
  TFiscalDocumentCopy copy;
  const TFiscalOperationResult result = device->GetDocumentCopy(12, copy);
  EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(result.RawRequest, QStringLiteral("ReportEJByZBillNum"));
  EXPECT_EQ(copy.DocNumber, 12);
  EXPECT_EQ(copy.Text, GetParam().text);
  EXPECT_EQ(copy.Kind, QString::fromUtf8(GetParam().kind));
  // Read back, not printed: that one document, Z reports and receipts.
  EXPECT_EQ(Calls(), (Lines{"IFD96('j0',0x43,0x4B,12,12)"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CeldraDocumentCopy,
    testing::Values(
        CopyCase{"Fiscal",
                 "SC MAGAZIN SRL\r\nCIF RO123\r\n  JE de la Z rap. 0007 doc 12\r\n"
                 "PAINE        4.50 A\r\nTOTAL        4.50\r\nBON FISCAL: 0012\r\n\r\n"
                 " BON  NEFISCAL \r\n  \r\n",
                 QStringLiteral("PAINE        4.50 A\r\nTOTAL        4.50\r\nBON FISCAL: 0012\r\n"),
                 "fiscal"},
        CopyCase{"FiscalWithClientCode",
                 "je DE LA z RAP 7\nPAINE 4.50\nBENEF. TVA: RO999\nBON FISCAL : 13\n",
                 QStringLiteral("PAINE 4.50\r\nBENEF. TVA: RO999\r\nBON FISCAL : 13\r\n"),
                 "fiscal_cif"},
        CopyCase{"ZReport", "JE de la Z rap 7\nRAPORT ZILNIC Z 0007\nTOTAL 4.50\n",
                 QStringLiteral("RAPORT ZILNIC Z 0007\r\nTOTAL 4.50\r\n"), "z_report"},
        CopyCase{"CashIn", "JE de la Z rap 7\nSUME INTRODUSE 100.00\n",
                 QStringLiteral("SUME INTRODUSE 100.00\r\n"), "cash"},
        CopyCase{"CashOut", "JE de la Z rap 7\nSume scoase 50.00\n",
                 QStringLiteral("Sume scoase 50.00\r\n"), "cash"},
        CopyCase{"NonFiscal", "JE de la Z rap 7\nRAPORT NEFISCAL\nText liber\nBON NEFISCAL\n",
                 QStringLiteral("RAPORT NEFISCAL\r\nText liber\r\n"), "nonfiscal"},
        CopyCase{"Unknown", "JE de la Z rap 7\n\nCeva\n", QStringLiteral("\r\nCeva\r\n"),
                 "unknown"},
        CopyCase{"MarkerOnly", "JE de la Z rap 7\r\n", QString(), "unknown"}));

using CeldraDocumentNotFound = CeldraReceipt;

TEST_F(CeldraDocumentNotFound, IllegalCommandMeansNoSuchDocument) {
  Fake().Set("IFD96.ok", "0");
  Fake().Set("IFD96.msg", "Eroare: ILLEGAL COMMAND (0x2B)");
  TFiscalDocumentCopy copy;
  const TFiscalOperationResult result = device->GetDocumentCopy(99, copy);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DOCUMENT_NOT_FOUND"));
  EXPECT_EQ(result.RawRequest, QStringLiteral("ReportEJByZBillNum"));
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Eroare: ILLEGAL COMMAND (0x2B)"));
  EXPECT_EQ(copy.DocNumber, 99);
  EXPECT_EQ(copy.Kind, QStringLiteral("unknown"));
  EXPECT_EQ(copy.Text, QString());
}

TEST_F(CeldraDocumentNotFound, OtherFailuresKeepAnEmptyCode) {
  Fake().Set("IFD96.ok", "0");
  Fake().Set("IFD96.msg", "Casa nu raspunde");
  TFiscalDocumentCopy copy;
  const TFiscalOperationResult result = device->GetDocumentCopy(99, copy);
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorCode.isEmpty());
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Casa nu raspunde"));
}

TEST_F(CeldraDocumentNotFound, TextWithoutTheMarker) {
  Fake().Set("IFD96.block", "SC MAGAZIN SRL\r\nBON FISCAL: 0012\r\n");
  TFiscalDocumentCopy copy;
  const TFiscalOperationResult result = device->GetDocumentCopy(12, copy);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DOCUMENT_NOT_FOUND"));
  EXPECT_EQ(result.RawRequest, QStringLiteral("GetDocumentCopy"));
  EXPECT_EQ(result.ErrorMessage,
            QStringLiteral("Document 12 not found in the electronic journal."));
  EXPECT_EQ(result.RawResponse, result.ErrorMessage);
  EXPECT_EQ(copy.Kind, QStringLiteral("unknown"));
  EXPECT_EQ(copy.Text, QString());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
