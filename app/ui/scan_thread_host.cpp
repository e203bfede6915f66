#include "app/ui/scan_thread_host.h"

#include <pthread.h>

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
