#include "app/services/http_api/u_vornak_http_jobs.h"

#include "app/foundation/u_com_helpers.h"
#include "app/services/native_path.h"
#include "app/services/intake/program_own_files.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/intake/receipt_answer_texts.h"
#include "app/services/intake/receipt_file_taking.h"
#include "app/services/http_api/u_http_listener.h"
#include "app/services/http_api/u_vornak_api_receipt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <deque>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFailed = QStringLiteral("failed");
const QString kPrinted = QStringLiteral("printed");
const QString kProcessing = QStringLiteral("processing");
const QString kQueued = QStringLiteral("queued");
const QString kUnknown = QStringLiteral("unknown");

QString SlashJoin(const QString& AFolder, const QString& AName) {
  return AFolder + QLatin1Char('/') + AName;
}

// Something other than a folder under that name (a link, a FIFO or a
// device among them: reading it is what refuses it, with its reason).
bool HoldsName(const QString& APath) {
  struct stat info {};
  return ::lstat(Native(APath).constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Anything at all under that name, a dangling link included.
bool NameTaken(const QString& APath) {
  struct stat info {};
  return ::lstat(Native(APath).constData(), &info) == 0;
}

// The lines of a text, split at CR LF, CR or LF, in one pass.
QStringList TextLines(const QByteArray& ABytes) {
  const QString text = DecodeTextBytes(ABytes);
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines.append(text.mid(start, i - start));
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  lines.append(text.mid(start));
  return lines;
}

// Calls AOnName (name, length) for each name in the scan folder AFolder (or
// in its folder ASub, entered through OpenSubFolder: never through another
// user's link) that begins with "http_" (any case) and is not a folder
// itself (a link is never followed to tell: it may lead to a mount that
// never answers), in the folder's own order; nothing when the folder does
// not exist. One pass over the folder; the name is valid only during the
// call.
template <typename TOnName>
void ForEachHttpJobFile(const QString& AFolder, const QString& ASub, TOnName&& AOnName) {
  const int fd = ASub.isEmpty() ? ::open(Native(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                : OpenSubFolder(AFolder, ASub);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (::strncasecmp(entry->d_name, "http_", 5) != 0) continue;
    if (S_ISDIR(ListedEntryType(dir, entry))) continue;
    AOnName(entry->d_name, std::strlen(entry->d_name));
  }
  ::closedir(dir);
}

std::vector<QByteArray> HttpJobFiles(const QString& AFolder, const QString& ASub) {
  std::vector<QByteArray> names;
  ForEachHttpJobFile(AFolder, ASub, [&](const char* AName, std::size_t ALength) {
    names.emplace_back(AName, static_cast<qsizetype>(ALength));
  });
  return names;
}

// Job file names in the order the listings use: ignoring case, and names
// that differ only in case by their bytes. Negative, 0 or positive.
int CompareJobNames(const char* A, std::size_t ALength, const char* B, std::size_t BLength) {
  const std::size_t common = std::min(ALength, BLength);
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char a = static_cast<unsigned char>(A[i]);
    const unsigned char b = static_cast<unsigned char>(B[i]);
    if (a >= 0x80 || b >= 0x80) {
      // Letters beyond ASCII: compared as text.
      const int byText =
          QFile::decodeName(QByteArray(A, static_cast<qsizetype>(ALength)))
              .compare(QFile::decodeName(QByteArray(B, static_cast<qsizetype>(BLength))), Qt::CaseInsensitive);
      if (byText != 0) return byText;
      break;
    }
    const int la = a >= 'A' && a <= 'Z' ? a + 32 : a;
    const int lb = b >= 'A' && b <= 'Z' ? b + 32 : b;
    if (la != lb) return la - lb;
  }
  if (ALength != BLength) return ALength < BLength ? -1 : 1;
  return std::memcmp(A, B, common);
}

int CompareJobNames(const QByteArray& A, const QByteArray& B) {
  return CompareJobNames(A.constData(), static_cast<std::size_t>(A.size()), B.constData(),
                         static_cast<std::size_t>(B.size()));
}

QString NameText(const QByteArray& AName) { return QFile::decodeName(AName); }

// A name JobName makes, with any extension: "http_" + "yyyyMMdd_hhmmss_zzz"
// + "_" + five digits.
bool IsJobFileName(const QByteArray& AName) {
  static constexpr char kPattern[] = "http_########_######_###_#####";
  constexpr qsizetype length = sizeof kPattern - 1;
  if (AName.size() < length) return false;
  for (qsizetype i = 0; i < length; ++i) {
    const char c = AName[i];
    if (kPattern[i] == '#' ? (c < '0' || c > '9') : c != kPattern[i]) return false;
  }
  return AName.size() == length || AName[length] == '.';
}

// The modification time of the entry itself (a link's own, never its
// target's), in seconds since the epoch; false when there is none.
bool ModifiedAt(const QByteArray& APath, std::int64_t& ASeconds) {
  struct stat info {};
  if (::lstat(APath.constData(), &info) != 0) return false;
  ASeconds = static_cast<std::int64_t>(info.st_mtime);
  return true;
}

TApiJson PrintFailedError(const QString& AMessage) {
  return TApiJson::object({{"code", VornakApiError::PrintFailed.Code}, {"message", AMessage.toStdString()}});
}

}  // namespace

// ---------------------------------------------------------------------------
// Job files
// ---------------------------------------------------------------------------

QString JobExtension(const QString& AScanFileExtensions) {
  const QString bon = QStringLiteral(".bon");
  QStringList entries;
  for (const QString& piece :
       AScanFileExtensions.split(QRegularExpression(QStringLiteral("[,;| ]")), Qt::SkipEmptyParts)) {
    const QString entry = TrimLow(piece);
    if (!entry.isEmpty()) entries.append(entry);
  }
  for (const QString& entry : entries) {
    if (entry.compare(QLatin1String("*.bon"), Qt::CaseInsensitive) == 0 ||
        entry.compare(QLatin1String(".bon"), Qt::CaseInsensitive) == 0 ||
        entry.compare(QLatin1String("bon"), Qt::CaseInsensitive) == 0 ||
        entry == QLatin1String("*") || entry == QLatin1String("*.*"))
      return bon;
  }
  if (entries.isEmpty()) return bon;
  QString extension = entries.first();
  if (extension.startsWith(QLatin1Char('*'))) extension.remove(0, 1);
  if (!extension.startsWith(QLatin1Char('.'))) extension.prepend(QLatin1Char('.'));
  extension = extension.toLower();
  if (extension == QLatin1String(".") || extension.contains(QLatin1Char('*')) ||
      extension.contains(QLatin1Char('?')))
    return bon;
  return extension;
}

std::atomic<std::uint64_t>& JobNameCounter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

QString JobName(const QDateTime& ATime, std::atomic<std::uint64_t>& ACounter) {
  const std::uint64_t number = (ACounter.fetch_add(1) + 1) % 100000;
  return QStringLiteral("http_") + ATime.toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")) +
         QStringLiteral("_%1").arg(number, 5, 10, QLatin1Char('0'));
}

QByteArray JobFileContent(const QStringList& ALines) {
  QByteArray bytes("\xEF\xBB\xBF");
  for (const QString& line : ALines) bytes += line.toUtf8() + "\r\n";
  return bytes;
}

QString JobIdOfFile(const QString& AFileName) {
  const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? AFileName : AFileName.left(dot);
}

bool HasFileExtension(const QString& AName) { return AName.contains(QLatin1Char('.')); }

QString CleanJobId(const QString& AJobId) {
  QString id = AJobId;
  for (QChar& c : id) {
    if (c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c)) c = QLatin1Char('_');
  }
  return id;
}

QString JobState(const QString& AFolder, const QString& AFileName) {
  // A folder that is another user's link holds nothing of a job.
  const auto holds = [&](const QString& ASub) {
    return MayEnterSubFolder(AFolder, ASub) && HoldsName(SlashJoin(AFolder, ASub + QLatin1Char('/') + AFileName));
  };
  // A link or an oversized file the scan refused counts as failed without
  // being followed.
  if (holds(QStringLiteral("BonERR"))) return kFailed;
  if (holds(QStringLiteral("BonOK"))) return kPrinted;
  if (holds(QStringLiteral("BonANSWER"))) return kProcessing;
  if (HoldsName(SlashJoin(AFolder, AFileName))) return kQueued;
  return kUnknown;
}

QString ResolveJobFile(const QString& AFolder, const QString& AJobId, const QString& AJobExtension) {
  if (HasFileExtension(AJobId)) return AJobId;
  const QString bon = AJobId + QStringLiteral(".bon");
  if (JobState(AFolder, bon) != kUnknown) return bon;
  return AJobId + AJobExtension;
}

QStringList LatestJobNames(const QString& AFolder, int ALimit) {
  // A name lies in at most four folders: the greatest ALimit names are
  // among the greatest 4 * ALimit entries, kept in a heap whose top is the
  // least of them.
  const std::size_t wanted = static_cast<std::size_t>(std::max(ALimit, 0)) * 4;
  const auto greater = [](const QByteArray& A, const QByteArray& B) { return CompareJobNames(A, B) > 0; };
  std::vector<QByteArray> top;
  top.reserve(wanted + 1);
  for (const QString& sub : {QString(), QStringLiteral("BonOK"), QStringLiteral("BonERR"),
                             QStringLiteral("BonANSWER")}) {
    ForEachHttpJobFile(AFolder, sub, [&](const char* AName, std::size_t ALength) {
      if (ALength >= 4 && ::strncasecmp(AName + ALength - 4, ".tmp", 4) == 0) return;
      if (top.size() == wanted) {
        if (wanted == 0 || CompareJobNames(AName, ALength, top.front().constData(),
                                           static_cast<std::size_t>(top.front().size())) <= 0)
          return;
        std::pop_heap(top.begin(), top.end(), greater);
        top.pop_back();
      }
      top.emplace_back(AName, static_cast<qsizetype>(ALength));
      std::push_heap(top.begin(), top.end(), greater);
    });
  }
  std::sort(top.begin(), top.end(), greater);
  QStringList names;
  for (std::size_t i = 0; i < top.size() && names.size() < ALimit; ++i)
    if (i == 0 || top[i] != top[i - 1]) names.append(NameText(top[i]));
  return names;
}

int RemoveOldJobs(const QString& AFolder, const QStringList& AAnswerFolders, const QDateTime& ANow,
                  int AKeepDays, const std::function<void(const QString&)>& AOnFailure) {
  if (AKeepDays <= 0) return 0;
  const std::int64_t limit = ANow.toSecsSinceEpoch() - std::int64_t{AKeepDays} * 86400;
  const QByteArray folder = Native(AFolder);
  const QByteArray answers = folder + "/BonANSWER/";
  int removed = 0;
  for (const char* sub : {"BonOK", "BonERR"}) {
    const QByteArray results = folder + '/' + sub + '/';
    for (const QByteArray& name : HttpJobFiles(AFolder, QString::fromLatin1(sub))) {
      if (!IsJobFileName(name)) continue;
      // Finished: its file lies in "BonOK" or "BonERR" and not again in the
      // scan folder. Its age is that of the newest of its files.
      std::int64_t newest = 0;
      if (!ModifiedAt(results + name, newest)) continue;
      std::int64_t other = 0;
      if (ModifiedAt(folder + '/' + name, other)) continue;
      for (const QByteArray& path : {folder + "/BonOK/" + name, folder + "/BonERR/" + name, answers + name})
        if (ModifiedAt(path, other)) newest = std::max(newest, other);
      if (newest >= limit) continue;
      // Nothing is deleted through another user's link.
      QList<QByteArray> paths;
      for (const char* of : {"BonOK", "BonERR", "BonANSWER"})
        if (MayEnterSubFolder(AFolder, QString::fromLatin1(of))) paths.append(folder + '/' + of + '/' + name);
      for (const QString& answerFolder : AAnswerFolders) paths.append(Native(answerFolder) + '/' + name);
      bool all = true;
      for (const QByteArray& path : paths) {
        if (::unlink(path.constData()) == 0 || errno == ENOENT) continue;
        all = false;
        if (AOnFailure)
          AOnFailure(QStringLiteral("Nu pot sterge %1: %2")
                         .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
      }
      if (all) ++removed;
    }
  }
  return removed;
}

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------

TJobFileBytes ReadJobFileBytes(const QString& AFolder, const QString& ASub, const QString& AName,
                               TSharedReadFor AFor) {
  TJobFileBytes file;
  try {
    file.Bytes = ReadSharedFileIn(AFolder, ASub, AName, kMaxSharedFileBytes, nullptr, AFor);
    file.Read = true;
  } catch (const ESharedFileRefused&) {
    file.Refused = std::current_exception();
  } catch (const std::exception& e) {
    file.Error = QString::fromUtf8(e.what());
  } catch (...) {
    file.Error = QStringLiteral("unknown error");
  }
  return file;
}

namespace {

// A job's file in "BonERR" as its message needs it.
TJobFileBytes ReadFailedJobFile(const QString& AFolder, const QString& AFileName) {
  // Never read through a link, nor read whole when far too large.
  const QString refused = RefusedFileReason(SlashJoin(AFolder, QStringLiteral("BonERR/") + AFileName));
  if (!refused.isEmpty()) {
    TJobFileBytes file;
    file.ScanReason = refused;
    return file;
  }
  return ReadJobFileBytes(AFolder, QStringLiteral("BonERR"), AFileName);
}

}  // namespace

TJobRead ReadJobFiles(const QString& AFolder, const QString& AFileName) {
  TJobRead read;
  read.FileName = AFileName;
  read.State = JobState(AFolder, AFileName);
  read.Answer = ReadJobFileBytes(AFolder, QStringLiteral("BonANSWER"), AFileName);
  if (read.State == kFailed) read.Failed = ReadFailedJobFile(AFolder, AFileName);
  return read;
}

namespace {

bool IsAnswerBlank(char AChar) { return static_cast<unsigned char>(AChar) <= 32; }

std::string_view TrimmedAnswerText(std::string_view AText) {
  while (!AText.empty() && IsAnswerBlank(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && IsAnswerBlank(AText.back())) AText.remove_suffix(1);
  return AText;
}

bool SameAnswerName(std::string_view AName, std::string_view AAscii) {
  return AName.size() == AAscii.size() && ::strncasecmp(AName.data(), AAscii.data(), AAscii.size()) == 0;
}

// The key=value pairs of an answer's text, as AnswerValuesOf tells them, in
// UTF-8, each a piece of the text. The text is gone through once, as
// bytes, and a line costs one look-up of its name however many came before
// it: a long answer costs in time and memory with its bytes, little more.
class TAnswerPairs {
 public:
  struct TPair {
    std::string_view Name, Value;
    std::string_view Folded;  // the name as names are told apart
    bool Removed = false;
  };

  explicit TAnswerPairs(const QByteArray& ABytes)
      // Its text as the program reads texts (byte-order mark, UTF-8, else
      // the Romanian code page), in UTF-8.
      : FText(DecodeTextBytes(ABytes).toUtf8()) {
    const std::string_view all(FText.constData(), static_cast<std::size_t>(FText.size()));
    // At most a pair a line: room made once.
    const std::size_t lines = static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1;
    FPairs.reserve(lines);
    std::size_t slotCount = 16;
    while (slotCount < lines * 2) slotCount *= 2;
    // Open addressing: the place of a pair of each name (+1; 0: empty).
    FSlots.assign(slotCount, 0);
    std::size_t start = 0;
    while (start <= all.size()) {
      std::size_t end = all.find_first_of("\r\n", start);
      if (end == std::string_view::npos) end = all.size();
      const std::string_view line = TrimmedAnswerText(all.substr(start, end - start));
      start = end + (end + 1 < all.size() && all[end] == '\r' && all[end + 1] == '\n' ? 2 : 1);
      if (line.empty() || line.front() == '[') continue;
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos || equals < 1) continue;
      Add(TrimmedAnswerText(line.substr(0, equals)), TrimmedAnswerText(line.substr(equals + 1)));
    }
  }

  // Calls AOnPair (name, value) for each pair kept, in order.
  template <typename TOnPair>
  void ForEach(TOnPair&& AOnPair) const {
    for (const TPair& pair : FPairs)
      if (!pair.Removed) AOnPair(pair.Name, pair.Value);
  }
  std::size_t Size() const { return FPairs.size(); }

 private:
  std::string_view Folded(std::string_view AName) {
    bool ascii = true, lower = true;
    for (const char c : AName) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u >= 0x80) ascii = false;
      if (u >= 'A' && u <= 'Z') lower = false;
    }
    if (ascii && lower) return AName;
    std::string folded;
    if (ascii) {
      folded.assign(AName);
      for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    } else {
      folded = QString::fromUtf8(AName.data(), static_cast<qsizetype>(AName.size())).toCaseFolded().toStdString();
    }
    FFolded.push_back(std::move(folded));
    return FFolded.back();
  }

  // A later pair replaces an earlier one of its name where that lies; an
  // empty value removes it, and a pair after that comes at the end.
  void Add(std::string_view AName, std::string_view AValue) {
    const std::string_view folded = Folded(AName);
    std::size_t slot = std::hash<std::string_view>{}(folded) & (FSlots.size() - 1);
    while (FSlots[slot] != 0 && FPairs[FSlots[slot] - 1].Folded != folded) slot = (slot + 1) & (FSlots.size() - 1);
    if (FSlots[slot] != 0) {
      TPair& same = FPairs[FSlots[slot] - 1];
      if (AValue.empty()) {
        same.Removed = true;
      } else if (!same.Removed) {
        same.Name = AName;
        same.Value = AValue;
      } else {
        FPairs.push_back({AName, AValue, folded});
        FSlots[slot] = FPairs.size();
      }
      return;
    }
    if (AValue.empty()) return;
    FPairs.push_back({AName, AValue, folded});
    FSlots[slot] = FPairs.size();
  }

  QByteArray FText;
  std::vector<TPair> FPairs;
  std::vector<std::size_t> FSlots;
  std::deque<std::string> FFolded;
};

}  // namespace

bool AnswerValuesOf(const TJobFileBytes& AAnswer, TApiParams& AValues) {
  AValues.clear();
  if (AAnswer.Refused) std::rethrow_exception(AAnswer.Refused);
  if (!AAnswer.Read) return false;
  const TAnswerPairs pairs(AAnswer.Bytes);
  pairs.ForEach([&](std::string_view AName, std::string_view AValue) {
    AValues.emplace_back(QString::fromUtf8(AName.data(), static_cast<qsizetype>(AName.size())),
                         QString::fromUtf8(AValue.data(), static_cast<qsizetype>(AValue.size())));
  });
  return true;
}

bool ReadAnswerValues(const QString& AFolder, const QString& AFileName, TApiParams& AValues) {
  return AnswerValuesOf(ReadJobFileBytes(AFolder, QStringLiteral("BonANSWER"), AFileName), AValues);
}

TApiJson JobResultObjectOf(const TJobFileBytes& AAnswer, bool* AHasAnswer) {
  if (AAnswer.Refused) std::rethrow_exception(AAnswer.Refused);
  const bool readable = AAnswer.Read;
  if (AHasAnswer) *AHasAnswer = readable;
  TApiJson result = TApiJson::object();
  if (!readable) return result;
  const TAnswerPairs pairs(AAnswer.Bytes);
  QString command;
  bool hasCommand = false;
  pairs.ForEach([&](std::string_view AName, std::string_view AValue) {
    if (SameAnswerName(AName, "CommandName")) {
      command = QString::fromUtf8(AValue.data(), static_cast<qsizetype>(AValue.size())).toLower();
      hasCommand = true;
    }
  });
  const char* type = "unknown";
  if (hasCommand) {
    if (command == QLatin1String("reports"))
      type = "report";
    else if (command.contains(QLatin1String("receipt")))
      type = "receipt";
    else
      type = "command";
  }
  result["type"] = type;
  // The names are unique already (TAnswerPairs merged them): each pair is
  // added at the end, never looked for among those before it.
  TApiJson::object_t& members = result.get_ref<TApiJson::object_t&>();
  members.reserve(pairs.Size() + 1);
  pairs.ForEach([&](std::string_view AName, std::string_view AValue) {
    if (!SameAnswerName(AName, "type")) members.emplace_back(std::string(AName), std::string(AValue));
  });
  return result;
}

TApiJson JobResultObject(const QString& AFolder, const QString& AFileName, bool* AHasAnswer) {
  return JobResultObjectOf(ReadJobFileBytes(AFolder, QStringLiteral("BonANSWER"), AFileName), AHasAnswer);
}

QString FailedJobMessageOf(const TJobFileBytes& AFailed) {
  if (!AFailed.ScanReason.isEmpty()) return AFailed.ScanReason;
  if (AFailed.Refused) {
    try {
      std::rethrow_exception(AFailed.Refused);
    } catch (const ESharedFileRefused& e) {
      return QStringLiteral("Could not read failed job file: ") + e.Reason();
    } catch (const std::exception& e) {
      return QStringLiteral("Could not read failed job file: ") + QString::fromUtf8(e.what());
    }
  }
  if (!AFailed.Read) return QStringLiteral("Could not read failed job file: ") + AFailed.Error;
  QStringList marked;
  QStringList filled;
  for (const QString& raw : TextLines(AFailed.Bytes)) {
    const QString line = TrimLow(raw);
    if (line.isEmpty()) continue;
    filled.append(line);
    if (line.startsWith(QLatin1Char('#'))) marked.append(line);
  }
  const QString message =
      TrimLow((marked.isEmpty() ? filled.mid(std::max<qsizetype>(0, filled.size() - 5)) : marked)
                  .join(QLatin1Char('\n')));
  return message.isEmpty() ? QStringLiteral("Print job failed") : message;
}

QString FailedJobMessage(const QString& AFolder, const QString& AFileName) {
  return FailedJobMessageOf(ReadFailedJobFile(AFolder, AFileName));
}

QString ReceiptKindOf(const TJobFileBytes& APrinted) {
  if (APrinted.Refused) std::rethrow_exception(APrinted.Refused);
  if (!APrinted.Read) return QString();
  bool nonFiscal = false;
  for (const QString& raw : DecodeTextBytes(APrinted.Bytes).split(QRegularExpression(QStringLiteral("\r\n|\n")))) {
    const QString line = TrimLow(raw).toUpper();
    const auto starts = [&](std::initializer_list<const char*> APrefixes) {
      for (const char* prefix : APrefixes)
        if (line.startsWith(QLatin1String(prefix))) return true;
      return false;
    };
    if (starts({"S,", "S^"})) return QStringLiteral("fiscal");
    if (starts({"I,", "I^", "O^"})) return QStringLiteral("cash");
    if (starts({"Z,", "X,", "Z^", "X^"})) return QStringLiteral("report");
    if (starts({"P,", "TL^"})) nonFiscal = true;
  }
  return nonFiscal ? QStringLiteral("nonfiscal") : QString();
}

QString ReceiptKindOfJob(const QString& AFolder, const QString& AFileName) {
  return ReceiptKindOf(ReadJobFileBytes(AFolder, QStringLiteral("BonOK"), AFileName, TSharedReadFor::srProgram));
}

TApiJson JobStatusJsonOf(const TJobRead& ARead) {
  TApiJson answer = TApiJson::object({{"ok", true},
                                      {"job_id", JobIdOfFile(ARead.FileName).toStdString()},
                                      {"status", ARead.State.toStdString()},
                                      {"result", JobResultObjectOf(ARead.Answer)}});
  if (ARead.State == kFailed) answer["error"] = PrintFailedError(FailedJobMessageOf(ARead.Failed));
  return answer;
}

TApiJson JobStatusJson(const QString& AFolder, const QString& AFileName) {
  return JobStatusJsonOf(ReadJobFiles(AFolder, AFileName));
}

// ---------------------------------------------------------------------------
// The server's job routes
// ---------------------------------------------------------------------------

void TVornakHttpServer::SetJobClock(std::function<QDateTime()> AClock) { FJobClock = std::move(AClock); }

void TVornakHttpServer::SetJobCounter(std::atomic<std::uint64_t>* ACounter) {
  FJobCounter = ACounter ? ACounter : &JobNameCounter();
}

void TVornakHttpServer::SetJobWaitClock(std::function<std::int64_t()> ANowMs,
                                        std::function<void(int)> ASleep) {
  FJobNowMs = std::move(ANowMs);
  FJobSleep = std::move(ASleep);
}

void TVornakHttpServer::CleanOldJobsWhenDue(const QString& AFolder) {
  std::unique_lock cleaning(FJobCleanupLock, std::try_to_lock);
  // Another request cleans up just now.
  if (!cleaning.owns_lock()) return;
  const QDateTime now = FJobClock();
  if (FLastJobCleanup.isValid() && FLastJobCleanup <= now &&
      FLastJobCleanup.secsTo(now) < kJobCleanupIntervalSeconds)
    return;
  FLastJobCleanup = now;
  bool number = false;
  int keepDays = TrimLow(Setting(QStringLiteral("HttpApiJobKeepDays"))).toInt(&number);
  if (!number) keepDays = kDefaultJobKeepDays;
  const QString program = ProgramFolderText();
  const QString fiscalNet = Setting(QStringLiteral("FiscalNetRaspunsFolder"));
  struct TRemoved {
    int Jobs = 0;
    QStringList Failures;
  };
  TRemoved removed;
  try {
    // Where the folder is looked at; what it could not remove is told here.
    removed = InScanFolder<TRemoved>(AFolder, [AFolder, program, fiscalNet, now, keepDays] {
      TRemoved outcome;
      QStringList answerFolders;
      for (const TRaspunsFolder& answerFolder : RaspunsFolders(program, AFolder, fiscalNet))
        answerFolders.append(answerFolder.Path);
      outcome.Jobs = RemoveOldJobs(AFolder, answerFolders, now, keepDays,
                                   [&](const QString& AText) { outcome.Failures.append(AText); });
      return outcome;
    });
  } catch (const EScanFolderNotAnswering&) {
    // Left for the next time; the request goes on.
    FLastJobCleanup = QDateTime();
    return;
  }
  for (const QString& failure : std::as_const(removed.Failures)) Log(failure, TLogLevel::llError);
  if (removed.Jobs > 0)
    Log(QStringLiteral("API: lucrări terminate șterse: %1 (păstrate %2 zile)").arg(removed.Jobs).arg(keepDays),
        TLogLevel::llInfo);
}

TApiJson TVornakHttpServer::JobFileRefusedError(const QString& AFolder, const ESharedFileRefused& ARefusal) {
  {
    const std::lock_guard lock(FRefusalsLock);
    const QString said = ARefusal.Path() + QLatin1Char('\n') + ARefusal.Reason() + QLatin1Char('\n') + ARefusal.Entry();
    // Said once for the entry refused; a folder full of planted names
    // starts the list again, which never grows without bound.
    if (FRefusalsLogged.size() >= 256) FRefusalsLogged.clear();
    if (FRefusalsLogged.insert(said).second)
      Log(QStringLiteral("API: ") + QString::fromUtf8(ARefusal.what()), TLogLevel::llError);
  }
  QString shown = ARefusal.Path();
  if (shown.startsWith(AFolder + QLatin1Char('/'))) shown = shown.mid(AFolder.size() + 1);
  return TApiJson::object({{"code", VornakApiError::JobFileRefused.Code},
                           {"message", (shown + QStringLiteral(" was not read: ") + ARefusal.Reason()).toStdString()}});
}

void TVornakHttpServer::SendJobFileRefused(TApiResponse& AResponse, const QString& AFolder,
                                           const QString& AFileName, const QString& AState,
                                           const ESharedFileRefused& ARefusal) {
  SendJson(AResponse, VornakApiError::JobFileRefused.Status,
           TApiJson::object({{"ok", false},
                             {"job_id", JobIdOfFile(AFileName).toStdString()},
                             {"status", AState.toStdString()},
                             {"result", TApiJson::object()},
                             {"error", JobFileRefusedError(AFolder, ARefusal)}}));
}

TVornakHttpServer::TJobStatusRead TVornakHttpServer::ReadJobStatus(const QString& AFolder,
                                                                   const QString& AFileName) const {
  // The files read where the folder is looked at; made sense of here.
  const TJobRead files =
      InScanFolder<TJobRead>(AFolder, [AFolder, AFileName] { return ReadJobFiles(AFolder, AFileName); });
  TJobStatusRead read;
  try {
    read.Json = JobStatusJsonOf(files);
  } catch (const ESharedFileRefused&) {
    read.Refused = std::current_exception();
    read.State = files.State;
  }
  return read;
}

void TVornakHttpServer::SendJobStatus(TApiResponse& AResponse, const QString& AFolder, const QString& AFileName,
                                      const TJobStatusRead& ARead) {
  if (!ARead.Refused) {
    SendJson(AResponse, 200, ARead.Json);
    return;
  }
  try {
    std::rethrow_exception(ARead.Refused);
  } catch (const ESharedFileRefused& e) {
    SendJobFileRefused(AResponse, AFolder, AFileName, ARead.State, e);
  }
}

void TVornakHttpServer::SendJobStatus(TApiResponse& AResponse, const QString& AFolder,
                                      const QString& AFileName) {
  SendJobStatus(AResponse, AFolder, AFileName, ReadJobStatus(AFolder, AFileName));
}

void TVornakHttpServer::RegisterJobRoutes() {
  AddRoute(QStringLiteral("/api/v1/print"),
           [this](const TApiRequest& ARequest, TApiResponse& AResponse) { Print(ARequest, AResponse); });
  AddRoute(QStringLiteral("/api/v1/status"), [this](const TApiRequest& ARequest, TApiResponse& AResponse) {
    JobStatus(ARequest, AResponse);
  });
  AddRoute(QStringLiteral("/api/v1/last-receipt"),
           [this](const TApiRequest& ARequest, TApiResponse& AResponse) {
             LastReceipt(ARequest, AResponse);
           });
}

bool TVornakHttpServer::ScanFolderCheck(QString& AFolder, QString& AError) const {
  AFolder.clear();
  const QString setting = TrimLow(Setting(QStringLiteral("ScanFolder")));
  if (setting.isEmpty()) {
    AError = QStringLiteral("ScanFolder setting is empty");
    return false;
  }
  // Looked at where the folder's look runs, never here: a folder on a
  // share that stopped answering holds no request. A path that leads to a
  // folder the scan refuses (a link re-pointed, a folder made again):
  // nothing is taken from there, so no job goes there, and what lies there
  // (the program's answers, its copies) is no job.
  const TScanFolderAnswer answer = ScanFolderLook()->Examine(setting, kFolderTurnWaitMs);
  if (!answer.Ready()) {
    AError = answer.ApiMessage;
    return false;
  }
  AFolder = answer.Folder;
  return true;
}

namespace {

// A job file being written where the scan folder is looked at. Its request
// may stop waiting for it: the job then goes into place only when its
// move had begun (committed), never later; before that it is given up
// (abandoned) and its temporary file removed.
struct TJobWrite {
  enum TStage { jwPending, jwCommitted, jwAbandoned };
  std::atomic<int> Stage{jwPending};
  bool Ok = false;
  QString JobId, FileName, Error;
};

void WriteJobFileIn(TJobWrite& AWrite, const QString& AFolder, const QString& AExtension, const QByteArray& AContent,
                    const std::function<QDateTime()>& AClock, std::atomic<std::uint64_t>* ACounter) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    AWrite.JobId = JobName(AClock(), *ACounter);
    AWrite.FileName = AWrite.JobId + AExtension;
    if (!NameTaken(SlashJoin(AFolder, AWrite.FileName)) &&
        !NameTaken(SlashJoin(AFolder, AWrite.JobId + QStringLiteral(".tmp"))))
      break;
  }
  const QString temporary = SlashJoin(AFolder, AWrite.JobId + QStringLiteral(".tmp"));
  const QString target = SlashJoin(AFolder, AWrite.FileName);
  bool created = false;
  try {
    // The temporary name is ours alone: a file of that name (another
    // request's job being written) is never opened or replaced.
    const int fd = ::open(Native(temporary).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw EFileOperationError(errno, temporary);
    created = true;
    if (!WriteAllBytes(fd, AContent)) {
      const int error = errno;
      ::close(fd);
      throw EFileOperationError(error, temporary);
    }
    if (::close(fd) != 0) throw EFileOperationError(errno, temporary);
    // Its request gave up on it: never put in place.
    int pending = TJobWrite::jwPending;
    if (!AWrite.Stage.compare_exchange_strong(pending, TJobWrite::jwCommitted)) {
      ::unlink(Native(temporary).constData());
      return;
    }
    // Into place in one step, never over another file: the folder-scan
    // thread sees the whole job or nothing, and no job is lost.
    if (!MoveFileNoReplace(Native(temporary).constData(), Native(target).constData()))
      throw EFileOperationError(errno, target);
    AWrite.Ok = true;
  } catch (const std::exception& e) {
    AWrite.Error = QStringLiteral("Queue failed: ") + QString::fromUtf8(e.what());
    if (created) ::unlink(Native(temporary).constData());
  }
}

}  // namespace

bool TVornakHttpServer::WriteJobFile(const QStringList& ALines, QString& AJobId, QString& AError,
                                     QString& AFileName) {
  QString folder;
  if (!ScanFolderCheck(folder, AError)) return false;
  const QString extension = JobExtension(Setting(QStringLiteral("ScanFileExtensions")));
  auto write = std::make_shared<TJobWrite>();
  const QByteArray content = JobFileContent(ALines);
  const std::function<QDateTime()> clock = FJobClock;
  std::atomic<std::uint64_t>* const counter = FJobCounter;
  TScanFolderAnswer why;
  const bool ended = ScanFolderLook()->Run(
      folder, [write, folder, extension, content, clock, counter] {
        WriteJobFileIn(*write, folder, extension, content, clock, counter);
      },
      kFolderTurnWaitMs, &why);
  if (!ended) {
    int pending = TJobWrite::jwPending;
    if (write->Stage.compare_exchange_strong(pending, TJobWrite::jwAbandoned)) {
      // Never put in place: the sales program may send it again.
      AError = why.ApiMessage;
      return false;
    }
    // Its move had begun when the folder stopped answering: it goes in
    // place once the folder answers (unless the move fails then), and is
    // told queued, so that it is never sent twice.
    AJobId = write->JobId;
    AFileName = write->FileName;
    return true;
  }
  if (!write->Ok) {
    AError = write->Error;
    return false;
  }
  AJobId = write->JobId;
  AFileName = write->FileName;
  return true;
}

bool TVornakHttpServer::JobWaitSleep(const TApiRequest& ARequest, int AMilliseconds) {
  if (FJobSleep) {
    FJobSleep(AMilliseconds);
    return !FStopping && !ARequest.ClientGone();
  }
  return StopAwareSleep(AMilliseconds) && !ARequest.ClientGone();
}

bool TVornakHttpServer::StopAwareSleep(int AMilliseconds) {
  std::unique_lock lock(FStopMutex);
  return !FStopSignal.wait_for(lock, std::chrono::milliseconds(AMilliseconds),
                               [this] { return FStopping.load(); });
}

std::int64_t TVornakHttpServer::JobWaitNowMs() const {
  if (FJobNowMs) return FJobNowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TVornakHttpServer::WaitForJob(const TApiRequest& ARequest, const QString& AFolder,
                                   const QString& AFileName, int ASeconds) {
  const THttpListener::TLongTurn turn;
  if (!turn) return;
  const std::int64_t deadline = JobWaitNowMs() + std::int64_t{ASeconds} * 1000;
  do {
    const QString state = InScanFolder<QString>(AFolder, [AFolder, AFileName] { return JobState(AFolder, AFileName); });
    if (state == kPrinted || state == kFailed) return;
    if (!JobWaitSleep(ARequest, 250)) return;
  } while (JobWaitNowMs() < deadline);
}

void TVornakHttpServer::QueueJob(const TApiRequest& ARequest, TApiResponse& AResponse,
                                 const QStringList& ALines, const QString& AKind, const QString& ASyntax) {
  const int wait = WaitSeconds(ARequest);
  TVornakApiState state;
  IFiscalDevicePtr device;
  GetState(state, device);
  if (!state.DriverStarted || !state.Connected) {
    const QString message =
        TrimLow(state.Error).isEmpty() ? QStringLiteral("Printer is not ready") : state.Error;
    SendJson(AResponse, VornakApiError::PrinterNotReady.Status,
             TApiJson::object({{"ok", false},
                               {"status", "rejected"},
                               {"error", TApiJson::object({{"code", VornakApiError::PrinterNotReady.Code},
                                                           {"message", message.toStdString()}})}}));
    return;
  }
  if (device) {
    // Only a refusal of the lines themselves stops the job; a device that
    // does not check lines lets it through.
    const TFiscalOperationResult checked = device->ValidateReceiptLines(ALines);
    if (!checked.Success && checked.ErrorCode == FiscalErrorCode::InvalidReceipt) {
      SendError(AResponse, VornakApiError::ConversionError, checked.ErrorMessage);
      return;
    }
  }
  QString jobId, error, fileName;
  if (!WriteJobFile(ALines, jobId, error, fileName)) {
    SendError(AResponse, VornakApiError::QueueError, error);
    return;
  }
  Log(QStringLiteral("API: %1 primit %2 (%3, %4 linii)")
          .arg(AKind, fileName, ASyntax, QString::number(ALines.size())),
      TLogLevel::llInfo);
  TApiJson answer = TApiJson::object(
      {{"ok", true}, {"job_id", jobId.toStdString()}, {"status", kQueued.toStdString()}});
  QString folder, folderError;
  const bool folderFound = ScanFolderCheck(folder, folderError);
  if (folderFound) CleanOldJobsWhenDue(folder);
  if (wait > 0 && folderFound) {
    // The job is in place: a folder that stops answering meanwhile leaves
    // it told as queued, never as failed (it would be sent again).
    try {
      WaitForJob(ARequest, folder, fileName, wait);
      const TJobStatusRead read = ReadJobStatus(folder, fileName);
      if (read.Refused) {
        SendJobStatus(AResponse, folder, fileName, read);
        return;
      }
      answer = read.Json;
    } catch (const EScanFolderNotAnswering&) {
    }
  }
  answer["syntax"] = ASyntax.toStdString();
  answer["queued_file"] = fileName.toStdString();
  SendJson(AResponse, 200, answer);
}

void TVornakHttpServer::Print(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "POST", QStringLiteral("/api/v1/print"))) return;
  TApiJson body;
  if (!ReadJsonBody(ARequest, AResponse, body)) return;
  const auto refuse = [&](const QString& AMessage) {
    SendError(AResponse, VornakApiError::ConversionError, AMessage);
  };
  const QString syntax = GetText(body, "syntax").toLower();
  if (syntax.isEmpty()) return refuse(QStringLiteral("Missing required field: syntax"));
  if (syntax == QLatin1String("vornak")) {
    QStringList lines;
    QString error;
    if (!ConvertApiReceipt(body, lines, error)) return refuse(error);
    QueueJob(ARequest, AResponse, lines, QStringLiteral("bon"), syntax);
    return;
  }
  if (syntax != QLatin1String("fprint") && syntax != QLatin1String("simplu"))
    return refuse(QStringLiteral("Invalid syntax. Allowed values are: fprint, simplu, vornak"));
  const auto commands = body.find("commands");
  if (commands == body.end() || !commands->is_array())
    return refuse(QStringLiteral("Missing or invalid field: commands. Expected JSON array."));
  if (commands->empty()) return refuse(QStringLiteral("commands array is empty"));
  QStringList lines;
  int index = 0;
  for (const TApiJson& command : *commands) {
    if (!command.is_string())
      return refuse(QStringLiteral("commands[%1] must be a string").arg(index));
    const QString line = TrimLow(QString::fromStdString(command.get_ref<const std::string&>()));
    if (!line.isEmpty()) lines.append(line);
    ++index;
  }
  if (lines.isEmpty())
    return refuse(QStringLiteral("commands array does not contain any non-empty command"));
  QueueJob(ARequest, AResponse, lines, QStringLiteral("bon"), syntax);
}

void TVornakHttpServer::JobStatus(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/status"))) return;
  const QString requested = TrimLow(ARequest.QueryParam(QStringLiteral("job_id")));
  if (requested.isEmpty()) {
    LatestJobs(ARequest, AResponse);
    return;
  }
  const QString jobId = CleanJobId(requested);
  if (jobId == QLatin1String(".") || jobId == QLatin1String("..")) {
    SendError(AResponse, VornakApiError::InvalidJobId, QStringLiteral("Invalid job_id"));
    return;
  }
  QString folder, error;
  if (!ScanFolderCheck(folder, error)) {
    SendError(AResponse, VornakApiError::SettingsError, error);
    return;
  }
  const QString extension = JobExtension(Setting(QStringLiteral("ScanFileExtensions")));
  const auto [fileName, state] = InScanFolder<std::pair<QString, QString>>(folder, [folder, jobId, extension] {
    const QString name = ResolveJobFile(folder, jobId, extension);
    return std::pair{name, JobState(folder, name)};
  });
  if (state == kUnknown) {
    SendJson(AResponse, VornakApiError::JobNotFound.Status,
             TApiJson::object({{"ok", false},
                               {"job_id", JobIdOfFile(fileName).toStdString()},
                               {"status", "not_found"},
                               {"result", TApiJson::object()},
                               {"error", TApiJson::object({{"code", VornakApiError::JobNotFound.Code},
                                                           {"message", "Job was not found"}})}}));
    return;
  }
  const int wait = WaitSeconds(ARequest);
  if (wait > 0) WaitForJob(ARequest, folder, fileName, wait);
  SendJobStatus(AResponse, folder, fileName);
}

void TVornakHttpServer::LatestJobs(const TApiRequest& ARequest, TApiResponse& AResponse) {
  bool number = false;
  int limit = TrimLow(ARequest.QueryParam(QStringLiteral("limit"))).toInt(&number);
  if (!number) limit = 10;
  limit = std::clamp(limit, 1, 100);
  QString folder, error;
  if (!ScanFolderCheck(folder, error)) {
    SendError(AResponse, VornakApiError::SettingsError, error);
    return;
  }
  CleanOldJobsWhenDue(folder);
  // The names, then each job's files, read where the folder is looked at;
  // made sense of here, one job at a time.
  struct TLatestJob {
    QString Name, State;
    TApiJson Result = TApiJson::object();
    std::exception_ptr Refused;
    TApiJson Failed;
  };
  const QStringList names =
      InScanFolder<QStringList>(folder, [folder, limit] { return LatestJobNames(folder, limit); });
  std::vector<TLatestJob> latest;
  for (const QString& name : names) {
    const TJobRead files = InScanFolder<TJobRead>(folder, [folder, name] { return ReadJobFiles(folder, name); });
    TLatestJob job;
    job.Name = name;
    job.State = files.State;
    try {
      if (job.State == kPrinted || job.State == kProcessing) job.Result = JobResultObjectOf(files.Answer);
    } catch (const ESharedFileRefused&) {
      job.Refused = std::current_exception();
    }
    if (job.State == kFailed) job.Failed = PrintFailedError(FailedJobMessageOf(files.Failed));
    latest.push_back(std::move(job));
  }
  TApiJson jobs = TApiJson::array();
  for (const TLatestJob& read : latest) {
    TApiJson job = TApiJson::object(
        {{"job_id", JobIdOfFile(read.Name).toStdString()},
         {"status", read.State == kProcessing ? "answer_available" : read.State.toStdString()},
         {"result", read.Result}});
    if (read.Refused) {
      // That job alone is answered by the refusal.
      try {
        std::rethrow_exception(read.Refused);
      } catch (const ESharedFileRefused& e) {
        job["error"] = JobFileRefusedError(folder, e);
      }
    }
    if (read.State == kFailed) job["error"] = read.Failed;
    jobs.push_back(std::move(job));
  }
  const std::size_t count = jobs.size();
  SendJson(AResponse, 200,
           TApiJson::object({{"ok", true}, {"status", "latest"}, {"count", count}, {"jobs", std::move(jobs)}}));
}

void TVornakHttpServer::LastReceipt(const TApiRequest& ARequest, TApiResponse& AResponse) {
  if (!RequireMethod(ARequest, AResponse, "GET", QStringLiteral("/api/v1/last-receipt"))) return;
  QString folder, error;
  if (!ScanFolderCheck(folder, error)) {
    SendError(AResponse, VornakApiError::SettingsError, error);
    return;
  }
  CleanOldJobsWhenDue(folder);
  // The last finished job and its file, read where the folder is looked
  // at; made sense of here.
  struct TLastJob {
    QString Best;
    bool Failed = false;
    TJobFileBytes File;
  };
  const TLastJob found = InScanFolder<TLastJob>(folder, [folder] {
    TLastJob read;
    QByteArray greatest;
    for (const bool fromErrors : {false, true}) {
      ForEachHttpJobFile(folder, fromErrors ? QStringLiteral("BonERR") : QStringLiteral("BonOK"),
                         [&](const char* AName, std::size_t ALength) {
                           // The same name in "BonERR" wins over "BonOK".
                           if (greatest.isEmpty() ||
                               CompareJobNames(AName, ALength, greatest.constData(),
                                               static_cast<std::size_t>(greatest.size())) >= 0) {
                             greatest = QByteArray(AName, static_cast<qsizetype>(ALength));
                             read.Failed = fromErrors;
                           }
                         });
    }
    read.Best = NameText(greatest);
    if (read.Best.isEmpty()) return read;
    read.File = read.Failed ? ReadFailedJobFile(folder, read.Best)
                            : ReadJobFileBytes(folder, QStringLiteral("BonANSWER"), read.Best);
    return read;
  });
  struct {
    QString Best;
    bool Failed = false;
    TApiJson FailedError, Result;
    bool HasAnswer = false;
    std::exception_ptr Refused;
  } last;
  last.Best = found.Best;
  last.Failed = found.Failed;
  if (!last.Best.isEmpty()) {
    if (last.Failed) {
      last.FailedError = PrintFailedError(FailedJobMessageOf(found.File));
    } else {
      try {
        last.Result = JobResultObjectOf(found.File, &last.HasAnswer);
      } catch (const ESharedFileRefused&) {
        last.Refused = std::current_exception();
      }
    }
  }
  const QString& best = last.Best;
  if (best.isEmpty()) {
    SendError(AResponse, VornakApiError::LastReceiptNotFound,
              QStringLiteral("No completed HTTP receipt job was found"));
    return;
  }
  const std::string jobId = JobIdOfFile(best).toStdString();
  if (last.Failed) {
    SendJson(AResponse, 200,
             TApiJson::object({{"ok", true},
                               {"status", kFailed.toStdString()},
                               {"job_id", jobId},
                               {"result", TApiJson::object()},
                               {"error", last.FailedError}}));
    return;
  }
  if (last.Refused) {
    try {
      std::rethrow_exception(last.Refused);
    } catch (const ESharedFileRefused& e) {
      SendJobFileRefused(AResponse, folder, best, kPrinted, e);
    }
    return;
  }
  const bool hasAnswer = last.HasAnswer;
  const TApiJson& result = last.Result;
  SendJson(AResponse, 200,
           TApiJson::object({{"ok", true},
                             {"status", kPrinted.toStdString()},
                             {"job_id", jobId},
                             {"result", result},
                             {"has_answer", hasAnswer}}));
}
