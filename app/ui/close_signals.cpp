#include "app/ui/close_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <memory>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a request.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

struct TCloseSignals {
  std::unique_ptr<QSocketNotifier> Notifier;
  QPointer<QWidget> Form;
};

std::unique_ptr<TCloseSignals>& InstalledCloseSignals() {
  static std::unique_ptr<TCloseSignals> state;
  return state;
}

void Drain() {
  char buffer[64];
  while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

void InstallCloseSignals(QWidget* AForm) {
  RemoveCloseSignals();
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto state = std::make_unique<TCloseSignals>();
  state->Form = AForm;
  state->Notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(state->Notifier.get(), &QSocketNotifier::activated, [form = state->Form] {
    Drain();
    if (form) form->close();
  });
  InstalledCloseSignals() = std::move(state);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void RemoveCloseSignals() {
  for (int signal : kSignals) ::signal(signal, SIG_DFL);
  InstalledCloseSignals().reset();
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}
