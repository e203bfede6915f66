#include "app/ui/scan_thread_host.h"

#include <pthread.h>

#include <mutex>
#include <vector>

#include <QMetaObject>

#include "app/foundation/u_main_thread.h"

TScanThreadHost::TScanThreadHost(std::unique_ptr<TFolderScanThread> AThread,
                                 std::function<void()> AOnEnded)
    : FThread(std::move(AThread)) {
  FThread->Start();
  TFolderScanThread* thread = FThread.get();
  FWatcher = std::thread([thread, AOnEnded = std::move(AOnEnded)] {
    pthread_setname_np(pthread_self(), "ScanWatch");
    // Only this thread waits for the scan thread; the host's destructor
    // waits for this one first.
    thread->WaitFor();
    // Queued even from the main thread's own queue: the handler frees the
    // host, which must not happen inside the watcher.
    QueueToMainThread(AOnEnded);
  });
}

TScanThreadHost::~TScanThreadHost() {
  FThread->Terminate();
  if (FWatcher.joinable()) FWatcher.join();
  FThread.reset();
}

void TScanThreadHost::Terminate() { FThread->Terminate(); }

namespace {

struct TAbandonedHosts {
  std::mutex Lock;
  std::vector<std::unique_ptr<TScanThreadHost>> Hosts;
};

// Never freed: reachable to the end, as their threads still use them.
TAbandonedHosts& AbandonedHosts() {
  static TAbandonedHosts* hosts = new TAbandonedHosts();
  return *hosts;
}

}  // namespace

void TScanThreadHost::Abandon(std::unique_ptr<TScanThreadHost> AHost) {
  TAbandonedHosts& abandoned = AbandonedHosts();
  std::lock_guard guard(abandoned.Lock);
  abandoned.Hosts.push_back(std::move(AHost));
}

void TScanThreadHost::ReleaseAbandonedLocks() {
  TAbandonedHosts& abandoned = AbandonedHosts();
  std::lock_guard guard(abandoned.Lock);
  for (const std::unique_ptr<TScanThreadHost>& host : abandoned.Hosts) host->FThread->ReleaseLocksAtEnd();
}

void TScanThreadHost::FreeAbandonedForTests() {
  std::vector<std::unique_ptr<TScanThreadHost>> hosts;
  {
    TAbandonedHosts& abandoned = AbandonedHosts();
    std::lock_guard guard(abandoned.Lock);
    hosts.swap(abandoned.Hosts);
  }
  hosts.clear();
}
