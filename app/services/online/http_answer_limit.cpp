#include "app/services/online/http_answer_limit.h"

bool THttpAnswerLimit::Take(std::size_t ABytes) {
  if (FMaxBytes > 0 && FTaken + static_cast<std::int64_t>(ABytes) > FMaxBytes) {
    FRefused = true;
    return false;
  }
  FTaken += static_cast<std::int64_t>(ABytes);
  return true;
}

CURLcode THttpAnswerLimit::Announce(CURL* ACurl) const {
  if (FMaxBytes <= 0) return CURLE_OK;
  return curl_easy_setopt(ACurl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FMaxBytes));
}

bool THttpAnswerLimit::Stopped(CURLcode ACode) const {
  return FMaxBytes > 0 && (FRefused || ACode == CURLE_FILESIZE_EXCEEDED);
}

QString THttpAnswerLimit::TooLargeText(const QString& AFile) const {
  if (!AFile.isEmpty())
    return QStringLiteral("The answer for \"%1\" is larger than %2 bytes.").arg(AFile).arg(FMaxBytes);
  return QStringLiteral("The answer is larger than %1 bytes.").arg(FMaxBytes);
}
