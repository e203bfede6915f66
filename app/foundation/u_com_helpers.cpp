#include "app/foundation/u_com_helpers.h"

#include "app/foundation/move_claim_seam.h"

#include <functional>
#include <utility>

#include <QFile>
#include <QSerialPortInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fresh_file.h"
#include "platform/program_folder.h"

namespace {

char16_t FoldOne(char16_t c) {
  switch (c) {
    case u'\u0102': case u'\u00C2': return u'A';
    case u'\u0103': case u'\u00E2': return u'a';
    case u'\u00CE': return u'I';
    case u'\u00EE': return u'i';
    case u'\u015E': case u'\u0218': return u'S';
    case u'\u015F': case u'\u0219': return u's';
    case u'\u0162': case u'\u021A': return u'T';
    case u'\u0163': case u'\u021B': return u't';
    default: return c;
  }
}

// Compares two names with every run of digits taken as a number; names that
// differ only in leading zeros fall back to a plain comparison.
bool NaturalLess(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype ei = i, ej = j;
      while (ei < a.size() && a[ei].isDigit()) ++ei;
      while (ej < b.size() && b[ej].isDigit()) ++ej;
      qsizetype si = i, sj = j;
      while (si + 1 < ei && a[si] == u'0') ++si;
      while (sj + 1 < ej && b[sj] == u'0') ++sj;
      const QStringView da = QStringView(a).sliced(si, ei - si);
      const QStringView db = QStringView(b).sliced(sj, ej - sj);
      if (da.size() != db.size()) return da.size() < db.size();
      if (const int c = da.compare(db); c != 0) return c < 0;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;
}

QString DecodeWindows1250(const QByteArray& bytes) {
  QStringDecoder decoder("windows-1250");
  if (!decoder.isValid())
    throw std::runtime_error("The Windows-1250 text decoder is not available");
  return decoder.decode(bytes);
}

// Strict UTF-8: a stateless decoder reports a sequence cut at the end of the
// block too. A further byte-order mark after the first one is kept as a
// character, like any other.
bool TryDecodeUtf8(QByteArrayView bytes, QString& text) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless |
                             QStringDecoder::Flag::ConvertInitialBom);
  text = decoder.decode(bytes);
  return !decoder.hasError();
}

// Strict UTF-16 checked by hand: Qt's decoder reports neither an odd byte
// count nor an unpaired surrogate.
bool TryDecodeUtf16(QByteArrayView bytes, bool bigEndian, QString& text) {
  if (bytes.size() % 2 != 0) return false;
  const qsizetype count = bytes.size() / 2;
  QString result(count, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(result.data());
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (qsizetype i = 0; i < count; ++i) {
    const unsigned hi = bigEndian ? in[2 * i] : in[2 * i + 1];
    const unsigned lo = bigEndian ? in[2 * i + 1] : in[2 * i];
    out[i] = static_cast<char16_t>((hi << 8) | lo);
  }
  for (qsizetype i = 0; i < count; ++i) {
    const char16_t c = out[i];
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 >= count || !QChar::isLowSurrogate(out[i + 1])) return false;
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      return false;
    }
  }
  text = std::move(result);
  return true;
}

}  // namespace

QString SerialPortPermissionText(const QString& APortName) {
  // Short enough for the status column's message; the command that adds
  // the user to the group is in the README.
  return Text("Fără drept de acces la portul %1: adăugați utilizatorul în grupul dialout, apoi deschideți din "
              "nou sesiunea.")
      .arg(APortName);
}

QStringList CreateBaudRateList() {
  return {QStringLiteral("4800"),  QStringLiteral("9600"),  QStringLiteral("14400"),
          QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
          QStringLiteral("115200")};
}

QStringList SortPortNames(QStringList ANames) {
  std::sort(ANames.begin(), ANames.end(), NaturalLess);
  ANames.erase(std::unique(ANames.begin(), ANames.end()), ANames.end());
  return ANames;
}

QStringList CreateComPortList() {
  QStringList names;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
    if (!port.portName().isEmpty()) names.append(port.portName());
  return SortPortNames(std::move(names));
}

QString FoldDiacritics(const QString& text) {
  QString result = text;
  char16_t* p = reinterpret_cast<char16_t*>(result.data());
  for (qsizetype i = 0; i < result.size(); ++i) p[i] = FoldOne(p[i]);
  return result;
}

QString DecodeTextBytes(const QByteArray& bytes) {
  const QByteArrayView view(bytes);
  QString text;
  bool ok;
  if (view.startsWith("\xEF\xBB\xBF"))
    ok = TryDecodeUtf8(view.sliced(3), text);
  else if (view.startsWith("\xFF\xFE"))
    ok = TryDecodeUtf16(view.sliced(2), false, text);
  else if (view.startsWith("\xFE\xFF"))
    ok = TryDecodeUtf16(view.sliced(2), true, text);
  else
    ok = TryDecodeUtf8(view, text);
  if (ok) return text;
  return DecodeWindows1250(bytes);
}

bool ReadAllAndClose(int fd, QByteArray& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    bytes.append(buffer, got);
  }
  ::close(fd);
  return true;
}

bool WriteAllBytes(int fd, const char* data, std::size_t size) {
  return platform::WriteAllBytes(fd, data, size);
}

platform::TFreshWrite WriteThroughFreshFile(const QByteArray& AFolder, const QByteArray& ATemporaryName,
                                            const QByteArray& AFinalName, const QByteArray& ABytes,
                                            mode_t AMode, unsigned AFlags, QString* ANotice,
                                            const std::function<void(int)>& AOnCreated) {
  const platform::TFreshWrite write = platform::WriteThroughFreshFile(
      AFolder.toStdString(), ATemporaryName.toStdString(), AFinalName.toStdString(), ABytes.constData(),
      static_cast<std::size_t>(ABytes.size()), AMode, AFlags, AOnCreated);
  if (ANotice && write.NameReplaced && !write.Temporary.empty()) {
    const QByteArray usual = AFolder.endsWith('/') ? AFolder + ATemporaryName : AFolder + '/' + ATemporaryName;
    *ANotice = QStringLiteral("%1 a fost ocupat din nou de alt fisier; scris prin %2")
                   .arg(QFile::decodeName(usual), QFile::decodeName(write.Temporary.c_str()));
  }
  return write;
}

namespace {

std::function<void(const char*)>& MoveClaimHook() {
  static std::function<void(const char*)> hook;
  return hook;
}

// The same entry: one file seen by its descriptor and by its name.
bool SameEntry(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

// Whether ATo still holds the claim AHeld (lstat, never through a link).
bool ClaimStands(const char* ATo, const struct stat& AHeld) {
  struct stat named {};
  return ::lstat(ATo, &named) == 0 && SameEntry(named, AHeld);
}

// The move where the file system can neither rename without replacing nor
// link (FUSE and network folders, exFAT): the name ATo is claimed first by
// a fresh empty file of mode 0600 (O_CREAT|O_EXCL, which every such file
// system does in one step, so a name already taken fails with EEXIST),
// then the file is renamed over that claim, which is all the plain rename
// can replace. Another account's writer that opens the name meanwhile is
// refused (the claim is the program's alone, and the program's own scan
// takes no empty file that has not stood still), and one that renames its
// own file onto it is seen (the name no longer holds the claim) and loses
// nothing. Only a program that deletes the
// claim, a file it did not write, and puts its own under the name between
// the look and the rename (two calls apart) would lose it: in a sticky
// folder no other account can; elsewhere an account that may delete files
// there may delete that one as well.
bool ClaimThenRename(const char* AFrom, const char* ATo) {
  const int claim = ::open(ATo, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (claim < 0) return false;
  struct stat held {};
  if (::fstat(claim, &held) != 0) {
    const int error = errno;
    ::close(claim);
    errno = error;
    return false;
  }
  ::close(claim);
  if (const auto& hook = MoveClaimHook()) hook(ATo);
  if (!ClaimStands(ATo, held)) {
    // Taken by another file since: that one stays.
    errno = EEXIST;
    return false;
  }
  if (::rename(AFrom, ATo) == 0) return true;
  const int error = errno;
  if (ClaimStands(ATo, held)) ::unlink(ATo);
  errno = error;
  return false;
}

}  // namespace

void SetMoveClaimHookForTests(std::function<void(const char* ATo)> AHook) { MoveClaimHook() = std::move(AHook); }

bool MoveFileNoReplace(const char* AFrom, const char* ATo) {
  if (::renameat2(AT_FDCWD, AFrom, AT_FDCWD, ATo, RENAME_NOREPLACE) == 0) return true;
  int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
    errno = error;
    return false;
  }
  // The file system cannot rename without replacing: link, then unlink.
  if (::link(AFrom, ATo) == 0) {
    if (::unlink(AFrom) == 0) return true;
    error = errno;
    ::unlink(ATo);
    errno = error;
    return false;
  }
  error = errno;
  // A name taken, a file gone, or another file system: the link tells.
  if (error == EEXIST || error == ENOENT || error == EXDEV || error == ENOTDIR || error == ENAMETOOLONG ||
      error == ELOOP) {
    errno = error;
    return false;
  }
  // No hard links there (exFAT), or none of another account's file
  // (fs.protected_hardlinks): a plain rename onto a name claimed first.
  return ClaimThenRename(AFrom, ATo);
}

QString ProgramFolderText() {
  return QFile::decodeName(QByteArray::fromStdString(platform::ProgramFolder().string()));
}

QString ReadTextFileAutoEncoding(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const std::string shown = path.toStdString();
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(),
                            "Cannot open file \"" + shown + "\"");
  QByteArray bytes;
  if (!ReadAllAndClose(fd, bytes))
    throw std::system_error(errno, std::generic_category(),
                            "Cannot read file \"" + shown + "\"");
  return DecodeTextBytes(bytes);
}

QString& ReplaceAll(QString& AText, QStringView ABefore, QStringView AAfter) {
  qsizetype at = ABefore.isEmpty() ? -1 : AText.indexOf(ABefore);
  if (at < 0) return AText;
  QString out;
  out.reserve(AText.size());
  qsizetype from = 0;
  while (at >= 0) {
    out.append(QStringView(AText).sliced(from, at - from));
    out.append(AAfter);
    from = at + ABefore.size();
    at = AText.indexOf(ABefore, from);
  }
  out.append(QStringView(AText).sliced(from));
  AText = std::move(out);
  return AText;
}

QString TrimLow(const QString& text) {
  const QStringView trimmed = TrimLowView(text);
  if (trimmed.size() == text.size()) return text;
  return trimmed.toString();
}

QStringView TrimLowView(QStringView text) {
  while (!text.isEmpty() && text.front().unicode() <= 32) text = text.sliced(1);
  while (!text.isEmpty() && text.back().unicode() <= 32) text.chop(1);
  return text;
}

bool IsControlOrLineSeparator(QChar AChar) {
  const char16_t c = AChar.unicode();
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

QString DeviceValueLine(const QString& AValue) {
  QString line;
  line.reserve(AValue.size());
  bool inRun = false;
  for (const QChar c : AValue) {
    if (IsControlOrLineSeparator(c)) {
      if (!inRun) line += QLatin1Char(' ');
      inRun = true;
      continue;
    }
    inRun = false;
    line += c;
  }
  return line.trimmed();
}

QString DeviceMessageText(const QString& AMessage) {
  QString text = AMessage;
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if (u == 0x85 || u == 0x2028 || u == 0x2029)
      c = QLatin1Char('\n');
    else if (u != u'\r' && u != u'\n' && u != u'\t' && IsControlOrLineSeparator(c))
      c = QLatin1Char(' ');
  }
  return text;
}

QString QuotedLine(const QString& ALine) {
  if (ALine.size() <= kQuotedLineMaxChars) return ALine;
  qsizetype cut = kQuotedLineMaxChars;
  // Never half of a character written as two code units.
  if (ALine.at(cut - 1).isHighSurrogate()) --cut;
  return ALine.left(cut) + QStringLiteral("...");
}

QString ReceiptLineErrorText(int ALineNumber, const QString& ALine, const QString& AMessage) {
  return QStringLiteral("Linia %1 | ").arg(ALineNumber) + QuotedLine(ALine) + kCrLf + AMessage;
}

QString TrimLowRight(const QString& text) {
  qsizetype last = text.size();
  while (last > 0 && text.at(last - 1).unicode() <= 32) --last;
  return text.left(last);
}
