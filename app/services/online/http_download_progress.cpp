#include "app/services/online/http_download_progress.h"

void THttpDownloadProgress::WorkBegin(qint64 AWorkCountMax) {
  FMinimum = 0;
  FMaximum = AWorkCountMax > 0 ? AWorkCountMax : 100;
  FValue = 0;
  Changed();
}

void THttpDownloadProgress::Work(qint64 AWorkCount, qint64 AWorkMax) {
  const qint64 shown = AWorkMax > 0 ? AWorkCount : AWorkCount % 100;
  if (FMaximum < shown) FMaximum = shown;
  FValue = shown;
  Changed();
}

void THttpDownloadProgress::WorkEnd(qint64 AWorkMax) {
  if (AWorkMax <= 0) return;
  FValue = AWorkMax;
  Changed();
}

void THttpDownloadProgress::Changed() {
  if (OnChanged) OnChanged(*this);
}
