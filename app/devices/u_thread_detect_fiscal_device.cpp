#include "app/devices/u_thread_detect_fiscal_device.h"

#include <QEventLoop>

int TFiscalDeviceKinds::Count() const {
  int n = 0;
  for (unsigned b = FBits; b != 0; b &= b - 1) ++n;
  return n;
}

ThreadDetectFiscalDevice::ThreadDetectFiscalDevice(const TDetectSeams& ASeams, QObject* AParent)
    : QThread(AParent), FSeams(ASeams) {}

ThreadDetectFiscalDevice::~ThreadDetectFiscalDevice() = default;

void ThreadDetectFiscalDevice::SetReceiver(QObject* AObject, IDetectReceiver* AReceiver) {
  FReceiverObject = AObject;
  FReceiver = AReceiver;
}

int ThreadDetectFiscalDevice::TcpPortForKind(TFiscalDeviceKind AKind) const {
  if (Kinds.Count() == 1 && Kinds.Contains(AKind) && TcpPort > 0) return TcpPort;
  return TFiscalDeviceProfile::ForKind(AKind).DefaultTcpPort;
}

QString ThreadDetectFiscalDevice::HostListText(const std::vector<std::uint32_t>&) { return {}; }

void ThreadDetectFiscalDevice::WaitProcessingEvents() {
  while (!isFinished()) {
    QEventLoop loop;
    connect(this, &QThread::finished, &loop, &QEventLoop::quit);
    if (isFinished()) break;
    loop.exec();
  }
}

void ThreadDetectFiscalDevice::run() {}
