#pragma once
// The most of an HTTP answer that is taken, counted in the write callback
// as the bytes come. libcurl's own size limit (CURLOPT_MAXFILESIZE) refuses
// only an answer that announces a longer length; one sent in chunks, or
// longer than it announced, is stopped only by counting what the callback
// is handed. Both are used: the announced length stops the answer before
// its first byte, the count stops every other one at the limit.
#include <QString>

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>

// The most bytes of an answer of a few short lines of text (the update
// server's version answer, the validator mirror's list of versions).
inline constexpr std::int64_t kShortTextAnswerMaxBytes = 65536;

class THttpAnswerLimit {
 public:
  // AMaxBytes 0 or less: no limit.
  explicit THttpAnswerLimit(std::int64_t AMaxBytes = 0) : FMaxBytes(AMaxBytes) {}

  std::int64_t MaxBytes() const { return FMaxBytes; }
  // The bytes taken so far.
  std::int64_t Taken() const { return FTaken; }

  // Counts ABytes more; false, counting nothing, when they would take the
  // answer past the limit (the callback then refuses them, which ends the
  // transfer).
  bool Take(std::size_t ABytes);
  // Sets the transfer's size limit, so that an answer announced longer is
  // refused before its first byte.
  CURLcode Announce(CURL* ACurl) const;
  // Whether the limit ended a transfer that ended with ACode.
  bool Stopped(CURLcode ACode) const;
  // "The answer is larger than N bytes.", or with a file "The answer for
  // \"<file>\" is larger than N bytes.".
  QString TooLargeText(const QString& AFile = QString()) const;

 private:
  std::int64_t FMaxBytes;
  std::int64_t FTaken = 0;
  bool FRefused = false;
};
