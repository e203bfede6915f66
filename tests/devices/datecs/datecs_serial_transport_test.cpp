#include "app/devices/datecs/datecs_serial_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/foundation/u_event_store.h"
#include "platform/serial_custom_speed.h"
#include "tests/devices/datecs/datecs_test_bytes.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::Hex;
using datecstest::kAnswer;
using datecstest::kRequest;
using datecstest::kResponse;
using testsupport::DatecsEmulator;
using testsupport::DatecsFault;
using testsupport::DatecsReply;
using Clock = std::chrono::steady_clock;

struct Note {
  QString text;
  bool blocked;
};

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// An emulator, a transport whose clock is the emulator's injected one, a
// program folder for the log and a recording busy notifier.
class SerialTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    DatecsBusyNotifier::Set([this](const QString& text, bool blocked) {
      std::lock_guard guard(lock_);
      notes_.push_back({text, blocked});
    });
    emu_.withDevice([](auto& d) { d.setDefaultReply(123, DatecsReply::Ok()); });
    emu_.paceSynByClockReads(true);
  }
  void TearDown() override {
    DatecsBusyNotifier::Clear();
    emu_.clearFaults();
    ResetEventStoreForTesting();
  }

  // The byte-read window stays real; tests that wait through silence
  // shorten it.
  TDatecsSerialSeams Seams(int windowMs = 500) {
    TDatecsSerialSeams seams;
    seams.NowMs = [this] { return emu_.clock().nowMs(); };
    seams.SleepMs = [this](std::uint32_t ms) {
      sleeps_.push_back(ms);
      emu_.clock().advance(ms);
    };
    seams.ByteReadWindowMs = windowMs;
    seams.OnOpen = [this](const std::string& path) { opens_.push_back(path); };
    return seams;
  }

  std::unique_ptr<TDatecsSerialTransport> OpenTransport(int windowMs = 500) {
    auto t = std::make_unique<TDatecsSerialTransport>(Seams(windowMs));
    QString error;
    EXPECT_TRUE(t->Open(QString::fromStdString(emu_.portPath()), 115200, error)) << error.toStdString();
    return t;
  }

  std::vector<Note> Notes() {
    std::lock_guard guard(lock_);
    return notes_;
  }
  std::string Log() const {
    const auto file = folder_.path() / "GeneralLog.txt";
    return std::filesystem::exists(file) ? testsupport::ReadFileBytes(file) : std::string();
  }
  QString Port() const { return QString::fromStdString(emu_.portPath()); }

  testsupport::ScopedProgramFolder folder_;
  DatecsEmulator emu_;
  std::vector<std::uint32_t> sleeps_;
  std::vector<std::string> opens_;
  std::mutex lock_;
  std::vector<Note> notes_;
};

// ---- opening ----------------------------------------------------------------------

TEST_F(SerialTransportTest, PathThatNamesNothing) {
  TDatecsSerialTransport t(Seams());
  QString error;
  EXPECT_FALSE(t.Open(QStringLiteral("/dev/datecs-no-such-port"), 9600, error));
  EXPECT_EQ(error, QStringLiteral("Cannot open /dev/datecs-no-such-port. Windows error 2."));
  EXPECT_EQ(t.LastErrorCode(), QStringLiteral("PORT_MISSING"));
  EXPECT_FALSE(t.IsOpen());
  // A name without "/" is looked for under /dev; the message names it as given.
  EXPECT_FALSE(t.Open(QStringLiteral("ttyDatecsMissing"), 9600, error));
  EXPECT_EQ(error, QStringLiteral("Cannot open ttyDatecsMissing. Windows error 2."));
  EXPECT_EQ(opens_, (std::vector<std::string>{"/dev/datecs-no-such-port", "/dev/ttyDatecsMissing"}));
  EXPECT_EQ(t.PortName(), QStringLiteral("ttyDatecsMissing"));
}

TEST_F(SerialTransportTest, PathThroughAFile) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir / "file", "x");
  TDatecsSerialTransport t(Seams());
  QString error;
  const QString name = QString::fromStdString((dir / "file" / "port").string());
  EXPECT_FALSE(t.Open(name, 9600, error));
  EXPECT_EQ(error, QStringLiteral("Cannot open %1. Windows error 3.").arg(name));
  EXPECT_EQ(t.LastErrorCode(), QStringLiteral("PORT_MISSING"));
  // A file that is no serial port opens but takes no line settings.
  const QString file = QString::fromStdString((dir / "file").string());
  EXPECT_FALSE(t.Open(file, 9600, error));
  EXPECT_EQ(error, QStringLiteral("Cannot open %1. Windows error 87.").arg(file));
  EXPECT_EQ(t.LastErrorCode(), QStringLiteral("NO_CONNECTION"));
  EXPECT_FALSE(t.IsOpen());
}

TEST_F(SerialTransportTest, PortHeldByAnotherTransport) {
  auto first = OpenTransport();
  TDatecsSerialTransport second(Seams());
  QString error;
  EXPECT_FALSE(second.Open(Port(), 115200, error));
  EXPECT_EQ(error, QStringLiteral("Cannot open %1. Windows error 5.").arg(Port()));
  EXPECT_EQ(second.LastErrorCode(), QStringLiteral("PORT_BUSY"));
  first->Close();
  EXPECT_TRUE(second.Open(Port(), 115200, error)) << error.toStdString();
}

TEST_F(SerialTransportTest, EmptyOrBlankNameTouchesNothing) {
  TDatecsSerialTransport t(Seams());
  for (const QString& name : {QString(), QStringLiteral("   ")}) {
    QString error;
    EXPECT_FALSE(t.Open(name, 9600, error));
    EXPECT_EQ(error, QStringLiteral("Datecs COM port is empty."));
    EXPECT_EQ(t.LastErrorCode(), QStringLiteral("PORT_MISSING"));
  }
  EXPECT_TRUE(opens_.empty());
}

TEST(SerialTransportOpen, SpeedsAndSettings) {
  testsupport::PtyPair pty;
  const QString port = QString::fromStdString(pty.slavePath());
  TDatecsSerialTransport t;
  EXPECT_EQ(t.TransportName(), QStringLiteral("Datecs Serial"));
  EXPECT_TRUE(t.ReportBusy());
  EXPECT_EQ(t.BusyTimeoutMs(), 0u);
  EXPECT_TRUE(t.LastErrorCode().isEmpty());
  t.Close();  // closed already: harmless
  QString error;
  for (int speed : {0, -1}) {
    ASSERT_TRUE(t.Open(port, speed, error)) << error.toStdString();
    EXPECT_EQ(t.BaudRate(), 115200);
    EXPECT_EQ(platform::ReadSerialSpeed(pty.slaveFd()), 115200u);
    EXPECT_TRUE(t.LastErrorCode().isEmpty());
  }
  ASSERT_TRUE(t.Open(port, 14400, error)) << error.toStdString();
  EXPECT_EQ(platform::ReadSerialSpeed(pty.slaveFd()), 14400u);
  TFiscalConnectionSettings settings;
  settings.PortName = port;
  settings.BaudRate = 9600;
  ASSERT_TRUE(t.Open(settings, error)) << error.toStdString();
  EXPECT_EQ(t.BaudRate(), 9600);
  EXPECT_EQ(t.PortName(), port);
  EXPECT_TRUE(t.IsOpen());
  t.Close();
  EXPECT_FALSE(t.IsOpen());
  t.Close();
}

TEST(SerialTransportOpen, WindowsErrorNumbersOfAnOpen) {
  const std::pair<int, int> cases[] = {{ENOENT, 2}, {ENODEV, 2}, {ENXIO, 2},   {ENOTDIR, 3},
                                       {EACCES, 5}, {EPERM, 5},  {EBUSY, 5},   {EWOULDBLOCK, 5},
                                       {EINVAL, 87}, {ENOTTY, 87}, {EIO, 31}, {EMFILE, 31}};
  for (const auto& [err, number] : cases) EXPECT_EQ(TDatecsSerialTransport::OpenErrorNumber(err), number) << err;
}

// ---- exchanges ---------------------------------------------------------------------

TEST_F(SerialTransportTest, AnswerWithoutTerminatorAndSynBytes) {
  emu_.withDevice([](auto& d) { d.setSyn(1, 3000, 1000); });
  auto t = OpenTransport();
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  EXPECT_EQ(response, kResponse);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_TRUE(Notes().empty());  // 3 s of SYN is no busy period worth a word
}

TEST_F(SerialTransportTest, SynAndNakInsideTheAnswerAreActedOn) {
  // 0x16 inside the answer is dropped; 0x15 inside it is a NAK: the request
  // goes out again and the device answers it again.
  emu_.withDevice([](auto& d) {
    d.setFault(DatecsFault::ControlBytesInData);
  });
  auto t = OpenTransport();
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  EXPECT_EQ(response, kResponse);
  const auto frames = emu_.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].raw, kRequest);
  EXPECT_EQ(emu_.executions(123), 1);
}

TEST_F(SerialTransportTest, NakToEveryFrame) {
  emu_.setFault(DatecsFault::Nak, -1);
  auto t = OpenTransport();
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(error, QStringLiteral("ERROR NAK Received from printer"));
  EXPECT_EQ(emu_.receivedBytes(), kRequest + kRequest + kRequest);
  EXPECT_EQ(emu_.executions(123), 0);
}

TEST_F(SerialTransportTest, SilenceAfterEachOfThreeWrites) {
  emu_.setFault(DatecsFault::Silence, -1);
  auto t = OpenTransport();  // the real window
  QByteArray response;
  QString error;
  const auto start = Clock::now();
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  EXPECT_GE(MsSince(start), 1500);
  EXPECT_EQ(error, QStringLiteral("ERROR Reading :Timeout"));
  EXPECT_EQ(emu_.receivedBytes(), kRequest + kRequest + kRequest);
}

TEST_F(SerialTransportTest, LostAnswerIsAskedForAgainWithTheSameSeq) {
  emu_.setFault(DatecsFault::DropAnswer);
  auto t = OpenTransport(50);
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  EXPECT_EQ(response, kResponse);
  // Asked again after the lost answer (more than once when the emulator
  // answers later than the short window), always with the same seq.
  const auto frames = emu_.frames();
  ASSERT_GE(frames.size(), 2u);
  for (const auto& frame : frames) EXPECT_EQ(frame.seq, frames[0].seq);
  EXPECT_EQ(emu_.executions(123), 1);
}

TEST_F(SerialTransportTest, BusyFor35SecondsIsReportedOnce) {
  emu_.withDevice([](auto& d) { d.setSyn(2, 35000, 1000); });
  auto t = OpenTransport();
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  EXPECT_EQ(response, kResponse);
  const QString text = Port() + QStringLiteral(": casa lucrează (răspunde „ocupat”) de 30 s; limită 120 s.");
  const auto notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, text);
  EXPECT_FALSE(notes[0].blocked);
  EXPECT_NE(Log().find(" - Casa de marcat ocupata\r\n" + text.toStdString() + "\r\n"), std::string::npos) << Log();
}

TEST_F(SerialTransportTest, OnlySynUntilTheLongLimit) {
  emu_.withDevice([](auto& d) { d.setSyn(2, std::nullopt, 5000); });
  auto t = OpenTransport();
  t->SetBusyTimeoutMs(900000);
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  const QString message = QStringLiteral(
      "ERROR casa raspunde doar \"ocupat\" (SYN) de 900 s - posibil blocata (hartie, mesaj pe ecran); reporniti "
      "casa.");
  EXPECT_EQ(error, message);
  const auto notes = Notes();
  ASSERT_EQ(notes.size(), 31u);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(notes[i].text, Port() + QStringLiteral(": casa lucrează (răspunde „ocupat”) de %1 s; limită 900 s.")
                                          .arg(30 * (i + 1)));
    EXPECT_FALSE(notes[i].blocked);
  }
  EXPECT_EQ(notes[30].text, Port() + QStringLiteral(": ") + message);
  EXPECT_TRUE(notes[30].blocked);
  EXPECT_NE(Log().find(" - EROARE casa de marcat blocata\r\n" + notes[30].text.toStdString()), std::string::npos);
  EXPECT_EQ(emu_.frames().size(), 1u);  // no resend after the limit
}

TEST_F(SerialTransportTest, BusyPeriodsUnreportedWhenAskedSo) {
  emu_.withDevice([](auto& d) { d.setSyn(2, 35000, 1000); });
  auto t = OpenTransport();
  t->SetReportBusy(false);
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  // And past the limit.
  emu_.withDevice([](auto& d) { d.setSyn(1, std::nullopt, 10000); });
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  EXPECT_TRUE(error.startsWith(QStringLiteral("ERROR casa raspunde doar")));
  EXPECT_TRUE(Notes().empty());
  EXPECT_EQ(Log().find("Casa de marcat"), std::string::npos);
  EXPECT_EQ(Log().find("EROARE"), std::string::npos);
}

TEST_F(SerialTransportTest, CancelBeforeTheWriteSendsNothing) {
  auto t = OpenTransport();
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, [] { return true; }));
  EXPECT_EQ(error, QStringLiteral("Operation cancelled."));
  EXPECT_TRUE(emu_.receivedBytes().isEmpty());
}

TEST_F(SerialTransportTest, CancelEndsASynWait) {
  emu_.withDevice([](auto& d) { d.setSyn(2, std::nullopt, 1000); });
  auto t = OpenTransport();
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, [this] { return emu_.synSent() >= 3; }));
  EXPECT_EQ(error, QStringLiteral("Operation cancelled."));
  EXPECT_EQ(emu_.receivedBytes(), kRequest);
}

TEST_F(SerialTransportTest, UnpluggedBetweenTwoExchanges) {
  auto t = OpenTransport();
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  emu_.unplug();
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(error, QStringLiteral("Cannot open %1. Windows error 2.").arg(Port()));
  EXPECT_EQ(t->LastErrorCode(), QStringLiteral("PORT_MISSING"));
  EXPECT_FALSE(t->IsOpen());
  EXPECT_EQ(sleeps_, std::vector<std::uint32_t>{1000});
  EXPECT_EQ(opens_.size(), 2u);  // the first open and one reopen
}

TEST_F(SerialTransportTest, NotOpen) {
  TDatecsSerialTransport t(Seams());
  QByteArray response = "stale";
  QString error;
  EXPECT_FALSE(t.SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(error, QStringLiteral("Datecs serial port is not open."));
  EXPECT_TRUE(response.isEmpty());
  QStringList lines;
  EXPECT_FALSE(t.SendAndReceiveTextReport(kRequest, 0x11, lines, response, error));
  EXPECT_EQ(error, QStringLiteral("Datecs serial port is not open."));
  EXPECT_FALSE(t.WriteRaw("x", error));
  EXPECT_EQ(error, QStringLiteral("Datecs serial port is not open."));
  std::uint8_t byte = 0;
  EXPECT_FALSE(t.ReadRawByte(byte, 100, error));
  EXPECT_EQ(error, QStringLiteral("Datecs serial port is not open."));
  EXPECT_FALSE(t.DiscardInput(error));
  EXPECT_EQ(error, QStringLiteral("Datecs serial port is not open."));
  EXPECT_TRUE(emu_.receivedBytes().isEmpty());
}

// Reads away what the device still sends, until it has been quiet for a
// while.
void DrainAll(TDatecsSerialTransport& ATransport) {
  QString error;
  for (int quiet = 0; quiet < 3;) {
    ASSERT_TRUE(ATransport.DiscardInput(error)) << error.toStdString();
    quiet = ATransport.DiscardedBytes() == 0 ? quiet + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A device that keeps sending without the frame's end: the exchange stops
// at 65536 bytes kept, without asking again, and the next exchange goes.
TEST_F(SerialTransportTest, AnAnswerPastTheBoundWithoutAnEndOfFrameFails) {
  emu_.withDevice([](auto& d) { d.queueRawReply(Hex("01") + QByteArray(70000, 'x')); });
  // A long window: a pause in the stream on a loaded machine must not pass
  // for the device's silence.
  auto t = OpenTransport(5000);
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceive(kRequest, response, error, {}));
  EXPECT_EQ(error, QStringLiteral("Datecs serial answer on %1 exceeds 65536 bytes without an end of frame.").arg(Port()));
  EXPECT_LE(response.size(), 65536);
  EXPECT_EQ(emu_.receivedBytes(), kRequest);  // not asked again
  DrainAll(*t);
  ASSERT_TRUE(t->SendAndReceive(kRequest, response, error, {})) << error.toStdString();
  EXPECT_EQ(response, kResponse);
}

// ---- text reports --------------------------------------------------------------------

TEST_F(SerialTransportTest, TextReportLinesConfirmedThenTheFrame) {
  emu_.withDevice([](auto& d) { d.queueRawReply(Hex("1A 41 0D 0A 1A 42 0A") + kAnswer); });
  auto t = OpenTransport();
  QStringList lines = {QStringLiteral("kept")};
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceiveTextReport(kRequest, 0x11, lines, response, error)) << error.toStdString();
  EXPECT_EQ(lines, QStringList({QStringLiteral("kept"), QStringLiteral("A"), QStringLiteral("B")}));
  EXPECT_EQ(response, kResponse);
  emu_.waitForReceived(kRequest.size() + 2);
  EXPECT_EQ(emu_.receivedBytes(), kRequest + Hex("11 11"));
}

TEST_F(SerialTransportTest, TextReportLineBytesAreCharactersOfTheSameCode) {
  emu_.withDevice([](auto& d) { d.queueRawReply(Hex("16 1A E3 BA 0D 0D 0A 16") + kAnswer); });
  auto t = OpenTransport();
  QStringList lines;
  QByteArray response;
  QString error;
  ASSERT_TRUE(t->SendAndReceiveTextReport(kRequest, 0x06, lines, response, error)) << error.toStdString();
  EXPECT_EQ(lines, QStringList({QString::fromLatin1("\xE3\xBA\r")}));
}

TEST_F(SerialTransportTest, TextReportNakBeforeTheFrame) {
  emu_.withDevice([](auto& d) { d.queueRawReply(Hex("15")); });
  auto t = OpenTransport();
  QStringList lines;
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceiveTextReport(kRequest, 0x11, lines, response, error));
  EXPECT_EQ(error, QStringLiteral("ERROR NAK Received from printer"));
}

TEST_F(SerialTransportTest, TextReportOnlySynFor90Seconds) {
  emu_.withDevice([](auto& d) { d.setSyn(2, std::nullopt, 1000); });
  auto t = OpenTransport();
  QStringList lines;
  QByteArray response;
  QString error;
  EXPECT_FALSE(t->SendAndReceiveTextReport(kRequest, 0x11, lines, response, error));
  const QString message = QStringLiteral("ERROR Reading text report: casa nu a trimis date 90 s (doar SYN).");
  EXPECT_EQ(error, message);
  const auto notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, Port() + QStringLiteral(": ") + message);
  EXPECT_TRUE(notes[0].blocked);
}

TEST_F(SerialTransportTest, TextReportTwentySilentReads) {
  emu_.setFault(DatecsFault::Silence);
  auto t = OpenTransport(20);
  QStringList lines;
  QByteArray response;
  QString error;
  const auto start = Clock::now();
  EXPECT_FALSE(t->SendAndReceiveTextReport(kRequest, 0x11, lines, response, error));
  EXPECT_GE(MsSince(start), 20 * 20);
  EXPECT_EQ(error, QStringLiteral("ERROR Reading text report: Timeout"));
  EXPECT_EQ(emu_.receivedBytes(), kRequest);  // no resend
}

// A text line, or the answer frame, longer than any a device prints: the
// report stops at 65536 bytes kept.
TEST_F(SerialTransportTest, TextReportLineOrFramePastTheBoundFails) {
  const struct {
    const char* Name;
    QByteArray Bytes;
    QString Error;
  } rows[] = {
      {"a line", Hex("1A") + QByteArray(70000, 'x'),
       QStringLiteral("Datecs serial text line on %1 exceeds 65536 bytes without a line end.").arg(Port())},
      {"the frame", Hex("1A 41 0A 01") + QByteArray(70000, 'x'),
       QStringLiteral("Datecs serial answer on %1 exceeds 65536 bytes without an end of frame.").arg(Port())},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    emu_.withDevice([&](auto& d) { d.queueRawReply(row.Bytes); });
    auto t = OpenTransport(5000);  // a pause in the stream is no silence
    QStringList lines;
    QByteArray response;
    QString error;
    EXPECT_FALSE(t->SendAndReceiveTextReport(kRequest, 0x11, lines, response, error));
    EXPECT_EQ(error, row.Error);
    EXPECT_LE(response.size(), 65536);
    DrainAll(*t);
  }
}

// ---- raw operations ---------------------------------------------------------------------

TEST_F(SerialTransportTest, RawWriteAndByteRead) {
  auto t = OpenTransport();
  QString error;
  ASSERT_TRUE(t->WriteRaw(Hex("11 12"), error)) << error.toStdString();
  ASSERT_TRUE(t->WriteRaw(QByteArray(), error));
  emu_.sendRaw(Hex("42"));
  std::uint8_t byte = 0;
  ASSERT_TRUE(t->ReadRawByte(byte, 1000, error)) << error.toStdString();
  EXPECT_EQ(byte, 0x42);
  emu_.waitForReceived(2);
  EXPECT_EQ(emu_.receivedBytes(), Hex("11 12"));
}

// The limit is measured on the steady clock to the nanosecond: readings in
// whole milliseconds would end the read up to 1 ms short. Many short limits
// over short byte windows, so a read that may end short is caught; and one
// over windows that do not divide it.
TEST(SerialTransportRaw, ByteReadTimesOutNoEarlierThanItsLimit) {
  testsupport::PtyPair pty;
  struct Case {
    int windowMs;
    int limitMs;
    int rounds;
  };
  for (const Case c : {Case{0, 2, 15}, Case{0, 3, 15}, Case{1, 5, 10}, Case{40, 300, 1}}) {
    SCOPED_TRACE(testing::Message() << "window " << c.windowMs << " ms, limit " << c.limitMs << " ms");
    TDatecsSerialSeams seams;
    seams.ByteReadWindowMs = c.windowMs;
    TDatecsSerialTransport t(seams);  // the steady clock
    QString error;
    ASSERT_TRUE(t.Open(QString::fromStdString(pty.slavePath()), 9600, error));
    for (int round = 0; round < c.rounds; ++round) {
      std::uint8_t byte = 0;
      const auto start = Clock::now();
      ASSERT_FALSE(t.ReadRawByte(byte, c.limitMs, error));
      const Clock::duration took = Clock::now() - start;
      ASSERT_GE(took, std::chrono::milliseconds(c.limitMs))
          << "took " << std::chrono::duration<double, std::milli>(took).count() << " ms";
      EXPECT_EQ(error, QStringLiteral("Timeout"));
    }
    t.Close();
  }
}

TEST_F(SerialTransportTest, DiscardStopsAfter65536BytesWhileTheDeviceKeepsSending) {
  TDatecsSerialSeams seams = Seams();
  // The flood keeps coming; the count never reads empty between two of its
  // writes.
  seams.DrainBytesWaiting = [](platform::SerialPort&, std::size_t& count) {
    count = 256;
    return 0;
  };
  TDatecsSerialTransport t(seams);
  QString error;
  ASSERT_TRUE(t.Open(Port(), 115200, error)) << error.toStdString();
  emu_.startFlood();
  ASSERT_TRUE(emu_.waitFloodFull());
  EXPECT_TRUE(t.DiscardInput(error)) << error.toStdString();
  emu_.stopFlood();
  EXPECT_EQ(t.DiscardedBytes(), 65536u);
}

TEST_F(SerialTransportTest, DiscardEndsWhenNothingWaits) {
  auto t = OpenTransport();
  emu_.sendRaw(QByteArray(300, 'x'));
  QString error;
  std::size_t total = 0;
  for (int i = 0; i < 100 && total < 300; ++i) {
    ASSERT_TRUE(t->DiscardInput(error)) << error.toStdString();
    total += t->DiscardedBytes();
    if (total < 300) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(total, 300u);
  EXPECT_TRUE(t->DiscardInput(error));
  EXPECT_EQ(t->DiscardedBytes(), 0u);
}

// ---- notifier and long commands ----------------------------------------------------------

TEST(DatecsBusyNotifierSlot, InstalledAndClearedWhileAnotherThreadReports) {
  std::atomic<bool> stop{false};
  std::atomic<int> received{0};
  std::thread reporter([&] {
    while (!stop) DatecsBusyNotifier::Call(QStringLiteral("x"), false);
  });
  for (int i = 0; i < 2000; ++i) {
    DatecsBusyNotifier::Set([&](const QString&, bool) { ++received; });
    DatecsBusyNotifier::Clear();
  }
  stop = true;
  reporter.join();
  EXPECT_FALSE(DatecsBusyNotifier::IsSet());
  EXPECT_FALSE(DatecsBusyNotifier::Call(QStringLiteral("x"), true));
}

TEST(NotifyDatecsBusy, LogsThenCallsTheNotifierOnTheCallingThread) {
  ResetEventStoreForTesting();
  testsupport::ScopedProgramFolder folder;
  std::vector<std::pair<QString, bool>> calls;
  std::thread::id thread;
  DatecsBusyNotifier::Set([&](const QString& text, bool blocked) {
    calls.emplace_back(text, blocked);
    thread = std::this_thread::get_id();
  });
  NotifyDatecsBusy(QStringLiteral("COM3: ocupat"), false);
  NotifyDatecsBusy(QStringLiteral("COM3: blocat"), true);
  DatecsBusyNotifier::Clear();
  NotifyDatecsBusy(QStringLiteral("COM3: fara receptor"), false);  // logged only
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(QStringLiteral("COM3: ocupat"), false));
  EXPECT_EQ(calls[1], std::make_pair(QStringLiteral("COM3: blocat"), true));
  EXPECT_EQ(thread, std::this_thread::get_id());
  const std::string log = testsupport::ReadFileBytes(folder.path() / "GeneralLog.txt");
  EXPECT_NE(log.find(" - Casa de marcat ocupata\r\nCOM3: ocupat\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" - EROARE casa de marcat blocata\r\nCOM3: blocat\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("COM3: fara receptor"), std::string::npos) << log;

  ShutdownEventStore();
  std::vector<TStoredEvent> events;
  QString error;
  ASSERT_TRUE(QueryEvents({}, {}, {}, {}, 100, events, error)) << error.toStdString();
  std::vector<std::pair<QString, QString>> levels;
  for (const auto& e : events) levels.emplace_back(e.Level, e.Subject);
  EXPECT_NE(std::find(levels.begin(), levels.end(),
                      std::make_pair(QStringLiteral("warning"), QStringLiteral("Casa de marcat ocupata"))),
            levels.end());
  EXPECT_NE(std::find(levels.begin(), levels.end(),
                      std::make_pair(QStringLiteral("error"), QStringLiteral("EROARE casa de marcat blocata"))),
            levels.end());
  ResetEventStoreForTesting();
}

TEST(IsLongDatecsCommand, ExactlyTheSix) {
  std::vector<int> found;
  for (int code = -10; code <= 1000; ++code)
    if (IsLongDatecsCommand(code)) found.push_back(code);
  EXPECT_EQ(found, (std::vector<int>{69, 73, 79, 94, 95, 107}));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
