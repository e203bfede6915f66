// The program's two listeners in a process of their own, for the tests
// that run it under a limit of open descriptors (prlimit). Like the
// program, it raises its soft limit to the hard one first; it serves the
// local API on the first port (with a route that holds its thread for
// three seconds, as a long status wait does) and the card interface on the
// second, and meanwhile keeps doing what the rest of the program does: it
// starts threads with event loops (each needs a wake-up descriptor, and the
// process aborts without one) and opens a file. A third argument makes it
// hold that many more descriptors from the start, as a program whose other
// parts (devices, files, libraries) hold more than usual. It writes "ready
// <soft limit>" once listening, and ends with 0 when its input closes, or
// with 5 when a file could not be opened meanwhile.
#include "app/foundation/descriptor_limit.h"
#include "app/services/card_interface/bankpos_vornak_card_server.h"
#include "app/services/http_api/u_vornak_http_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  RaiseDescriptorLimit();
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  const int apiPort = std::atoi(argv[1]);
  const int cardPort = std::atoi(argv[2]);
  // The rest of the program's descriptors (files, devices, libraries): as
  // many as asked, held to the end.
  const int held = argc > 3 ? std::atoi(argv[3]) : 0;
  for (int i = 0; i < held; ++i)
    if (::open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) return 4;
  const auto noSettings = [](const QString&) { return QString(); };

  TVornakHttpServer server{TLogProc()};
  server.SetSettingReader(noSettings);
  server.AddRoute(QStringLiteral("/api/v1/test/hold"), [](const TApiRequest&, TApiResponse& AResponse) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    TVornakHttpServer::SendJson(AResponse, 200, TApiJson::object({{"ok", true}}));
  });
  TBankPosVornakCardServer card([](const QString&, bool) {},
                                [](int, std::int64_t, TBankPosSaleResult& AResult) {
                                  AResult.Approved = true;
                                  return true;
                                });
  card.SetSettingReader(noSettings);
  QString error;
  if (!server.Start(QStringLiteral("127.0.0.1"), apiPort, error) ||
      !card.Start(QStringLiteral("127.0.0.1"), cardPort, error)) {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 3;
  }

  QTimer busy;
  busy.setInterval(20);
  bool openFailed = false;
  QObject::connect(&busy, &QTimer::timeout, [&openFailed] {
    QThread* thread = QThread::create([] {
      QEventLoop loop;
      QTimer::singleShot(0, &loop, &QEventLoop::quit);
      loop.exec();
    });
    thread->start();
    thread->wait();
    delete thread;
    if (FILE* file = std::fopen("/proc/self/status", "r"))
      std::fclose(file);
    else
      openFailed = true;
  });
  busy.start();

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&input] {
    char byte = 0;
    if (::read(STDIN_FILENO, &byte, 1) <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
    }
  });
  std::printf("ready %ld\n", static_cast<long>(CurrentDescriptorLimit()));
  std::fflush(stdout);
  const int code = QCoreApplication::exec();
  busy.stop();
  card.Stop();
  server.Stop();
  return code == 0 && openFailed ? 5 : code;
}
