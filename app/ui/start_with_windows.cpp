#include "app/ui/start_with_windows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <filesystem>
#include <mutex>

#include "platform/program_folder.h"

namespace {

constexpr char kArgument[] = "AUTO_START_REZIDENT";
using platform::kProgramDirVariable;

std::mutex& PathLock() {
  static std::mutex lock;
  return lock;
}

QString& ProgramPathOverride() {
  static QString path;
  return path;
}

QString EntryPath(const QString& AValueName) {
  return QDir(AutostartFolder()).filePath(AutostartFileName(AValueName));
}

[[noreturn]] void Fail() {
  throw EStartWithWindowsError(("Cannot open " + AutostartFolder()).toStdString());
}

// The value of AKey in the "[Desktop Entry]" group, with the desktop
// entry's string escapes undone; empty when missing.
struct TEntry {
  bool Exists = false;
  bool Hidden = false;
  QString Exec;
};

QString UnescapeString(const QString& AValue) {
  QString out;
  out.reserve(AValue.size());
  for (qsizetype i = 0; i < AValue.size(); ++i) {
    const QChar c = AValue[i];
    if (c != u'\\' || i + 1 >= AValue.size()) {
      out += c;
      continue;
    }
    const QChar n = AValue[++i];
    if (n == u's') out += u' ';
    else if (n == u'n') out += u'\n';
    else if (n == u't') out += u'\t';
    else if (n == u'r') out += u'\r';
    else if (n == u'\\') out += u'\\';
    else { out += u'\\'; out += n; }
  }
  return out;
}

TEntry ReadEntry(const QString& AValueName) {
  TEntry entry;
  QFile file(EntryPath(AValueName));
  if (!file.open(QIODevice::ReadOnly)) return entry;
  entry.Exists = true;
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(file.readAll());
  bool inGroup = false;
  for (QString line : text.split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(u'[')) {
      inGroup = trimmed == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inGroup || trimmed.startsWith(u'#')) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == QLatin1String("Exec")) entry.Exec = value;
    else if (key == QLatin1String("Hidden")) entry.Hidden = value == QLatin1String("true");
  }
  return entry;
}

void WriteEntry(const QString& AValueName) {
  QSaveFile file(EntryPath(AValueName));
  if (!file.open(QIODevice::WriteOnly)) Fail();
  const QByteArray bytes = AutostartEntry(StartProgramPath(), AutostartProgramDir());
  if (file.write(bytes) != bytes.size() || !file.commit()) Fail();
}

void RemoveEntry(const QString& AValueName) {
  const QString path = EntryPath(AValueName);
  if (QFileInfo::exists(path) && !QFile::remove(path)) Fail();
}

}  // namespace

QString AutostartFolder() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // XDG ignores a relative XDG_CONFIG_HOME.
  if (config.isEmpty() || QDir::isRelativePath(config))
    config = QDir(QDir::homePath()).filePath(QStringLiteral(".config"));
  return QDir(config).filePath(QStringLiteral("autostart"));
}

QString AutostartFileName(const QString& AValueName) {
  QString name = AValueName.toLower();
  name.replace(u' ', u'-');
  return name + QStringLiteral(".desktop");
}

QString StartProgramPath() {
  {
    std::lock_guard guard(PathLock());
    if (!ProgramPathOverride().isEmpty()) return ProgramPathOverride();
  }
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? QString() : QFile::decodeName(QByteArray::fromStdString(exe.string()));
}

void SetStartProgramPathForTests(const QString& APath) {
  std::lock_guard guard(PathLock());
  ProgramPathOverride() = APath;
}

QString AutostartProgramDir() {
  const QString dir = qEnvironmentVariable(kProgramDirVariable);
  if (dir.isEmpty() || QDir::isAbsolutePath(dir)) return dir;
  return QDir::currentPath() + u'/' + dir;
}

QString AutostartExecValue(const QString& AProgramPath, const QString& AProgramDir) {
  const auto quote = [](const QString& AArgument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : AArgument) {
      if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
      quoted += c;
    }
    return quoted + u'"';
  };
  QString exec;
  if (!AProgramDir.isEmpty())
    exec = QStringLiteral("env ") + quote(QLatin1String(kProgramDirVariable) + u'=' + AProgramDir) + u' ';
  exec += quote(AProgramPath) + u' ' + QLatin1String(kArgument);
  exec.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
  exec.replace(QStringLiteral("%"), QStringLiteral("%%"));
  // A line break would end the line and start a key of its own.
  exec.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
  exec.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
  exec.replace(QStringLiteral("\t"), QStringLiteral("\\t"));
  return exec;
}

QByteArray AutostartEntry(const QString& AProgramPath, const QString& AProgramDir) {
  const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Vornak\nExec=") +
                       AutostartExecValue(AProgramPath, AProgramDir) + u'\n';
  return text.toUtf8();
}

QString UnescapeExecValue(const QString& AExec) {
  const QString value = UnescapeString(AExec).replace(QStringLiteral("%%"), QStringLiteral("%"));
  // The quoting's escapes: a backslash before '"', '`', '$' or '\'.
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == u'\\' && i + 1 < value.size()) {
      const QChar n = value[i + 1];
      if (n == u'"' || n == u'`' || n == u'$' || n == u'\\') {
        out += n;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

bool ValuePointsToProgram(const QString& AValueName) {
  const QString program = StartProgramPath();
  if (program.isEmpty()) return false;
  const TEntry entry = ReadEntry(AValueName);
  return entry.Exists && !entry.Hidden && UnescapeExecValue(entry.Exec).contains(program);
}

bool IsStartWithWindowsEnabled() {
  const QFileInfo folder(AutostartFolder());
  if (!folder.isDir() || !folder.isReadable()) return false;
  for (const char* name : {"Vornak", "Vornak Celdra", "VornakCeldra"})
    if (ValuePointsToProgram(QLatin1String(name))) return true;
  return false;
}

void DeleteOldRunValues() {
  for (const char* name : {"Vornak Celdra", "VornakCeldra"})
    if (ValuePointsToProgram(QLatin1String(name))) RemoveEntry(QLatin1String(name));
}

void ChangeStartWithWindows(bool AEnabled) {
  const QString folder = AutostartFolder();
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) Fail();
  const QString main = QStringLiteral("Vornak");
  if (AEnabled) {
    const bool ours = !QFileInfo::exists(EntryPath(main)) || ValuePointsToProgram(main);
    DeleteOldRunValues();
    WriteEntry(ours ? main : QStringLiteral("Vornak Celdra"));
  } else {
    if (ValuePointsToProgram(main)) RemoveEntry(main);
    DeleteOldRunValues();
  }
}
