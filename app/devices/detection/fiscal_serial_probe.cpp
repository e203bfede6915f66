#include "app/devices/detection/fiscal_serial_probe.h"

#include <QStringList>

#include <functional>
#include <memory>

#include "app/devices/daisy/daisy_protocol.h"
#include "app/devices/datecs/datecs_protocol.h"

namespace {

constexpr int kDatecsIdentityCommand = 123;
constexpr std::uint8_t kDaisyIdentityCommand = 90;

const QString kFound = QStringLiteral("Găsit!");
const QString kUnrecognised = QStringLiteral("Răspuns nerecunoscut: ");
const QString kNoAnswerAtSpeed = QStringLiteral("Nu răspunde la această viteză.");
const QString kTcpNoAnswer = QStringLiteral("Nu răspunde ca o casă Datecs.");

// Closes the transport when the probe leaves, by whatever path.
class TCloseOnExit {
 public:
  explicit TCloseOnExit(IDatecsTransport& ATransport) : FTransport(ATransport) {}
  ~TCloseOnExit() { FTransport.Close(); }
  TCloseOnExit(const TCloseOnExit&) = delete;
  TCloseOnExit& operator=(const TCloseOnExit&) = delete;

 private:
  IDatecsTransport& FTransport;
};

// One request of a family: its frame (composed, the sequence advanced) and
// the check of the answer to it.
struct TProbeRequest {
  QByteArray Frame;
  std::function<bool(const QByteArray& AResponse, QString& AError)> Check;
};

TProbeRequest DatecsIdentityRequest() {
  const auto protocol = std::make_shared<TDatecsProtocol>();
  TProbeRequest request;
  request.Frame = protocol->ComposeCommand(kDatecsIdentityCommand, {QStringLiteral("1")});
  protocol->IncreaseSeq();
  request.Check = [protocol, frame = request.Frame](const QByteArray& AResponse, QString& AError) {
    TDatecsAnswer answer;
    return protocol->ParseAnswer(kDatecsIdentityCommand, frame, AResponse, answer, AError);
  };
  return request;
}

TProbeRequest DaisyIdentityRequest() {
  const auto protocol = std::make_shared<TDaisyProtocol>();
  TProbeRequest request;
  request.Frame = protocol->ComposeCommand(kDaisyIdentityCommand, QString());
  TDaisyProtocol::IncreaseSeq();
  request.Check = [protocol, frame = request.Frame](const QByteArray& AResponse, QString& AError) {
    TDaisyAnswer answer;
    return protocol->ParseAnswer(kDaisyIdentityCommand, frame, AResponse, answer, AError);
  };
  return request;
}

// The exchange and the verdict, once the transport is open.
bool Exchange(IDatecsTransport& ATransport, const TProbeRequest& ARequest, const QString& ANoAnswer,
              QString& AStatus) {
  QByteArray response;
  QString error;
  if (!ATransport.SendAndReceive(ARequest.Frame, response, error, {})) {
    AStatus = ANoAnswer;
    return false;
  }
  QString parseError;
  if (!ARequest.Check(response, parseError)) {
    AStatus = kUnrecognised + parseError;
    return false;
  }
  AStatus = kFound;
  return true;
}

bool ProbeSerial(const QString& APortName, int ABaudRate, QString& AStatus, const TDatecsSerialSeams& ASeams,
                 TProbeRequest (*AMakeRequest)()) {
  AStatus.clear();
  const auto serial = std::make_unique<TDatecsSerialTransport>(ASeams);
  IDatecsTransport& transport = *serial;
  QString error;
  if (!serial->Open(APortName, ABaudRate, error)) {
    AStatus = kPortNotOpened + error;
    return false;
  }
  const TCloseOnExit closer(transport);
  serial->SetBusyTimeoutMs(kProbeBusyTimeoutMs);
  serial->SetReportBusy(false);
  return Exchange(transport, AMakeRequest(), kNoAnswerAtSpeed, AStatus);
}

}  // namespace

bool ProbeDatecsSerial(const QString& APortName, int ABaudRate, QString& AStatus) {
  return ProbeDatecsSerial(APortName, ABaudRate, AStatus, TDatecsSerialSeams());
}

bool ProbeDaisySerial(const QString& APortName, int ABaudRate, QString& AStatus) {
  return ProbeDaisySerial(APortName, ABaudRate, AStatus, TDatecsSerialSeams());
}

bool ProbeDatecsTcp(const QString& AHost, int APort, QString& AStatus) {
  return ProbeDatecsTcp(AHost, APort, AStatus, TDatecsTcpSeams());
}

bool ProbeDatecsSerial(const QString& APortName, int ABaudRate, QString& AStatus,
                       const TDatecsSerialSeams& ASeams) {
  return ProbeSerial(APortName, ABaudRate, AStatus, ASeams, &DatecsIdentityRequest);
}

bool ProbeDaisySerial(const QString& APortName, int ABaudRate, QString& AStatus,
                      const TDatecsSerialSeams& ASeams) {
  return ProbeSerial(APortName, ABaudRate, AStatus, ASeams, &DaisyIdentityRequest);
}

bool ProbeDatecsTcp(const QString& AHost, int APort, QString& AStatus, const TDatecsTcpSeams& ASeams) {
  AStatus.clear();
  const auto tcp = std::make_unique<TDatecsTcpTransport>(ASeams);
  IDatecsTransport& transport = *tcp;
  TFiscalConnectionSettings settings;
  settings.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  settings.Host = AHost;
  settings.TcpPort = APort;
  QString error;
  if (!transport.Open(settings, error)) {
    AStatus = kTcpNotOpened;
    return false;
  }
  const TCloseOnExit closer(transport);
  return Exchange(transport, DatecsIdentityRequest(), kTcpNoAnswer, AStatus);
}
