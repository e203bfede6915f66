#pragma once
// Runs a folder-scan thread for the main window and tells it, on the main
// thread, when the thread has ended, for whatever reason: stopped on
// request, or ended by itself after an error it could not get past.
//
// A watcher thread waits for the scan thread and then queues the end
// handler to the main thread. The host is freed on the main thread, by the
// end handler or when the window goes; freeing it asks the scan thread to
// stop after its receipt in progress and waits for it.
#include "app/services/intake/folder_scan_thread.h"

#include <functional>
#include <memory>
#include <thread>

class TScanThreadHost {
 public:
  // Takes the thread, starts it and its watcher. AOnEnded runs on the main
  // thread once the scan thread has ended (queued; never inside this call).
  TScanThreadHost(std::unique_ptr<TFolderScanThread> AThread, std::function<void()> AOnEnded);
  ~TScanThreadHost();
  TScanThreadHost(const TScanThreadHost&) = delete;
  TScanThreadHost& operator=(const TScanThreadHost&) = delete;

  TFolderScanThread* Thread() const { return FThread.get(); }
  // Asks the thread to stop after the receipt in progress.
  void Terminate();
  // A host whose thread does not end (it waits in a call that never
  // returns) at the program's end: kept, never freed nor waited for, for
  // the rest of the process, which ends without it.
  static void Abandon(std::unique_ptr<TScanThreadHost> AHost);
  // Just before the process ends: the locks the threads left behind hold
  // (the journal's, the scan folder's) are let go, so that a next start
  // takes them while those threads still wait in the kernel.
  static void ReleaseAbandonedLocks();
  // Test seam: frees the hosts left so far, waiting for their threads (which
  // the test has let end).
  static void FreeAbandonedForTests();

 private:
  std::unique_ptr<TFolderScanThread> FThread;
  std::thread FWatcher;
};
