// The serial probes against the Datecs and Daisy emulators on
// pseudo-terminals.
#include <gtest/gtest.h>

#include <QByteArray>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/devices/daisy/daisy_protocol.h"
#include "app/devices/datecs/datecs_protocol.h"
#include "app/devices/detection/fiscal_serial_probe.h"
#include "app/foundation/u_event_store.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/daisy_emulator.h"
#include "tests/support/daisy_register.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::DaisyEmulator;
using testsupport::DatecsEmulator;
using testsupport::DatecsReply;
namespace daisy = testsupport::daisy;
namespace datecs = testsupport::datecs;

using TProbe = bool (*)(const QString&, int, QString&);
using TSeamProbe = bool (*)(const QString&, int, QString&, const TDatecsSerialSeams&);
const TProbe kProbes[] = {&ProbeDatecsSerial, &ProbeDaisySerial};
const TSeamProbe kSeamProbes[] = {&ProbeDatecsSerial, &ProbeDaisySerial};

QString Path(const std::string& APath) { return QString::fromStdString(APath); }

QByteArray ToBytes(const daisy::Bytes& ABytes) {
  return QByteArray(reinterpret_cast<const char*>(ABytes.data()), static_cast<qsizetype>(ABytes.size()));
}

daisy::Bytes ToVector(const QByteArray& ABytes) { return daisy::Bytes(ABytes.begin(), ABytes.end()); }

// The probe left the port closed: it opens again at once.
void ExpectOpensAgain(const QString& APort) {
  TDatecsSerialTransport transport;
  QString error;
  EXPECT_TRUE(transport.Open(APort, 9600, error)) << error.toStdString();
}

// Answers, in raw mode, each request (up to its 0x03) with what AAnswer
// makes of it, and records the requests.
struct RawPeer {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<QByteArray> pending = std::make_shared<QByteArray>();
  std::shared_ptr<std::vector<QByteArray>> requests = std::make_shared<std::vector<QByteArray>>();

  void install(DaisyEmulator& AEmulator, std::function<QByteArray(const QByteArray& ARequest)> AAnswer) {
    AEmulator.setRawMode([lock = lock, pending = pending, requests = requests,
                          answer = std::move(AAnswer)](const daisy::Bytes& AReceived) {
      std::lock_guard guard(*lock);
      pending->append(ToBytes(AReceived));
      if (pending->isEmpty() || pending->back() != 0x03) return daisy::Bytes();
      requests->push_back(*pending);
      pending->clear();
      return ToVector(answer(requests->back()));
    });
  }
  std::vector<QByteArray> Requests() const {
    std::lock_guard guard(*lock);
    return *requests;
  }
};

// A program folder for the application log and a recording busy notifier.
class SerialProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    DatecsBusyNotifier::Set([this](const QString& AText, bool) {
      std::lock_guard guard(FLock);
      FNotes.push_back(AText);
    });
  }
  void TearDown() override {
    DatecsBusyNotifier::Clear();
    ResetEventStoreForTesting();
    SetDatecsSeq(FSavedDatecsSeq);
    DaisySeq.store(FSavedDaisySeq);
  }
  std::vector<QString> Notes() {
    std::lock_guard guard(FLock);
    return FNotes;
  }
  std::string Log() const {
    const auto file = FFolder.path() / "GeneralLog.txt";
    return std::filesystem::exists(file) ? testsupport::ReadFileBytes(file) : std::string();
  }

  testsupport::ScopedProgramFolder FFolder;
  std::mutex FLock;
  std::vector<QString> FNotes;
  const std::uint8_t FSavedDatecsSeq = DatecsSeq();
  const std::uint8_t FSavedDaisySeq = DaisySeq.load();
};

TEST_F(SerialProbeTest, DatecsDeviceIsFound) {
  DatecsEmulator emulator;
  SetDatecsSeq(100);
  QString status = QStringLiteral("left over");
  EXPECT_TRUE(ProbeDatecsSerial(Path(emulator.portPath()), 115200, status));
  EXPECT_EQ(status, QStringLiteral("Găsit!"));
  const auto frames = emulator.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].cmd, 123);
  EXPECT_EQ(frames[0].params, QStringList{QStringLiteral("1")});
  // Composed with the sequence byte as it stood, which then moved on.
  EXPECT_EQ(frames[0].seq, 100);
  EXPECT_EQ(DatecsSeq(), 101);
  ExpectOpensAgain(Path(emulator.portPath()));
}

TEST_F(SerialProbeTest, DaisyDeviceIsFound) {
  DaisyEmulator emulator;
  emulator.withDevice([](testsupport::DaisyDevice& d) { testsupport::InstallDaisyRegisterCommands(d); });
  DaisySeq.store(100);
  QString status;
  EXPECT_TRUE(ProbeDaisySerial(Path(emulator.portPath()), 0, status));
  EXPECT_EQ(status, QStringLiteral("Găsit!"));
  const auto frames = emulator.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].cmd, 90);
  EXPECT_TRUE(frames[0].dataBytes.empty());
  EXPECT_EQ(frames[0].seq, 100);
  EXPECT_EQ(DaisySeq.load(), 101);
  ExpectOpensAgain(Path(emulator.portPath()));
}

// A device of the other family answers with a sound frame of its own.
TEST_F(SerialProbeTest, FrameOfTheOtherFamilyIsNotRecognised) {
  const QByteArray status8(8, static_cast<char>(0x80));
  struct Case {
    const char* name;
    TProbe probe;
    // The other family's answer to the request.
    std::function<QByteArray(const QByteArray&)> answer;
    // The probe's own parser on the request and the answer bytes.
    std::function<QString(const QByteArray&, const QByteArray&)> parse;
  };
  const Case cases[] = {
      {"Datecs probe, Daisy answer", &ProbeDatecsSerial,
       [](const QByteArray& request) {
         return ToBytes(daisy::EncodeAnswer(static_cast<std::uint8_t>(request[2]), 90,
                                            daisy::ToCp1250("EMU-D 1.02,1,2,3,DY123456"),
                                            {0x80, 0x80, 0xC0, 0x80, 0x80, 0x88}));
       },
       [](const QByteArray& request, const QByteArray& response) {
         TDatecsAnswer answer;
         QString error;
         EXPECT_FALSE(TDatecsProtocol().ParseAnswer(123, request, response, answer, error));
         return error;
       }},
      {"Daisy probe, Datecs answer", &ProbeDaisySerial,
       [&](const QByteArray& request) {
         return datecs::EncodeAnswer(static_cast<std::uint8_t>(request[2]), 123, QStringLiteral("0"),
                                     {QStringLiteral("DT517985"), QStringLiteral("4000517985")}, status8);
       },
       [](const QByteArray& request, const QByteArray& response) {
         TDaisyAnswer answer;
         QString error;
         EXPECT_FALSE(TDaisyProtocol().ParseAnswer(90, request, response, answer, error));
         return error;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DaisyEmulator emulator;
    RawPeer peer;
    peer.install(emulator, c.answer);
    QString status;
    EXPECT_FALSE(c.probe(Path(emulator.portPath()), 9600, status));
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    QByteArray response = c.answer(requests[0]);
    response.chop(1);  // the transport keeps what comes before the 0x03
    const QString parserText = c.parse(requests[0], response);
    EXPECT_FALSE(parserText.isEmpty());
    EXPECT_EQ(status, QStringLiteral("Răspuns nerecunoscut: ") + parserText);
    ExpectOpensAgain(Path(emulator.portPath()));
  }
}

TEST_F(SerialProbeTest, SilentPortDoesNotAnswerAtThisSpeed) {
  testsupport::PtyPair pty;
  TDatecsSerialSeams seams;
  seams.ByteReadWindowMs = 60;  // nothing will come: no need to wait long
  for (const TSeamProbe probe : kSeamProbes) {
    QString status;
    EXPECT_FALSE(probe(Path(pty.slavePath()), 19200, status, seams));
    EXPECT_EQ(status, QStringLiteral("Nu răspunde la această viteză."));
    ExpectOpensAgain(Path(pty.slavePath()));
  }
  EXPECT_FALSE(pty.read(4096, std::chrono::milliseconds(10000)).empty());  // the requests went out
}

TEST_F(SerialProbeTest, PortThatCannotBeOpened) {
  for (const QString& port : {QStringLiteral("/dev/vornak-no-such-port"), QStringLiteral("ttyVornakMissing")}) {
    TDatecsSerialTransport transport;
    QString transportText;
    ASSERT_FALSE(transport.Open(port, 9600, transportText));
    for (const TProbe probe : kProbes) {
      QString status;
      EXPECT_FALSE(probe(port, 9600, status));
      EXPECT_EQ(status, QStringLiteral("Portul nu poate fi deschis: ") + transportText);
    }
  }
}

TEST_F(SerialProbeTest, OnlyBusyEndsAfterFiveSecondsUnreported) {
  DatecsEmulator emulator;
  emulator.paceSynByClockReads(true);
  emulator.withDevice([](testsupport::DatecsDevice& d) { d.setSyn(2, std::nullopt, 1000); });
  TDatecsSerialSeams seams;
  seams.NowMs = [&emulator] { return emulator.clock().nowMs(); };
  QString status;
  EXPECT_FALSE(ProbeDatecsSerial(Path(emulator.portPath()), 115200, status, seams));
  EXPECT_EQ(status, QStringLiteral("Nu răspunde la această viteză."));
  // The probe's own limit, not the transport's usual two minutes.
  EXPECT_GE(emulator.clock().peekMs(), 5000u);
  EXPECT_LT(emulator.clock().peekMs(), 10000u);
  EXPECT_EQ(emulator.frames().size(), 1u);
  EXPECT_TRUE(Notes().empty());
  EXPECT_EQ(Log().find("Casa de marcat"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("EROARE"), std::string::npos) << Log();
  emulator.clearFaults();
  ExpectOpensAgain(Path(emulator.portPath()));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
