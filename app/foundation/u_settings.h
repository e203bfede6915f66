#pragma once
// The program's settings: section "General" of "settings.ini" in the
// program's folder, held in memory as a key/value map under one re-entrant
// lock. Every change is written to the file at once through "<file>.tmp",
// which then replaces the file. Other sections ("Email<n>", "SMTP",
// "BankPos_<id>") belong to their owners, who edit them with UpdateIniFile.
//
// The ini file is UTF-8 with a byte-order mark and CR LF line ends. Keys and
// section names are compared without regard to letter case. Lines the reader
// does not understand (no "=", keys before any section, invalid UTF-8) are
// kept byte for byte when the file is written back, and so is every line
// that no edit touched.
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

// An operating-system failure on a file: the message is the system's text
// for the error followed by " (" + the file name + ")".
class EOSError : public std::runtime_error {
 public:
  EOSError(int AErrorCode, const QString& AFileName);
  int ErrorCode() const { return FErrorCode; }
  const QString& FileName() const { return FFileName; }

 private:
  int FErrorCode;
  QString FFileName;
};

// A key, value or section name that the ini writer refuses because it would
// not read back as written (a line break, "=" in a key, a key that reads as
// a section or a comment).
class EIniFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Keys are trimmed of characters of code 32 and below before every lookup
// and store.
QString TrimSettingKey(const QString& AKey);

// True when AKey (already trimmed) can be written as an ini key: not empty,
// no "=", CR or LF, and not beginning with "[" or ";".
bool IsValidIniKey(const QString& AKey);
// True when AValue can be written as an ini value: no CR or LF.
bool IsValidIniValue(const QString& AValue);

// The in-memory image of one ini file. Reading a missing file gives an empty
// image; ToBytes gives the file's new content.
class TIniImage {
 public:
  TIniImage() = default;

  // Parses file content (a leading UTF-8 byte-order mark is skipped).
  static TIniImage FromBytes(const QByteArray& ABytes);
  // Reads the named file; a missing file gives an empty image, any other
  // failure raises EOSError.
  static TIniImage FromFile(const QString& AFileName);
  // The content to write: a byte-order mark, then every line with CR LF.
  QByteArray ToBytes() const;

  QString ReadString(const QString& ASection, const QString& AKey,
                     const QString& ADefault = QString()) const;
  // An integer in decimal; ADefault when the key is missing or not a number.
  int ReadInteger(const QString& ASection, const QString& AKey, int ADefault) const;
  // "1"/"0" as written by WriteBool; another number counts as true when not 0.
  bool ReadBool(const QString& ASection, const QString& AKey, bool ADefault) const;

  // Replaces the first line of the key in the section, or adds one at the end
  // of the section (which is added at the end of the file when missing).
  // A refused key, value or section raises EIniFormatError and changes
  // nothing.
  void WriteString(const QString& ASection, const QString& AKey, const QString& AValue);
  void WriteInteger(const QString& ASection, const QString& AKey, int AValue);
  void WriteBool(const QString& ASection, const QString& AKey, bool AValue);

  bool SectionExists(const QString& ASection) const;
  bool ValueExists(const QString& ASection, const QString& AKey) const;
  // Section names in file order, each once.
  QStringList ReadSections() const;
  // Keys of the section in file order, each once.
  QStringList ReadSection(const QString& ASection) const;
  // Removes the section with its header and every line inside it.
  void EraseSection(const QString& ASection);
  // Removes every line of the key in the section.
  void DeleteKey(const QString& ASection, const QString& AKey);

 private:
  enum class TLineKind { Other, Section, Key };
  struct TLine {
    QByteArray Raw;  // the line as stored, without its line end
    TLineKind Kind = TLineKind::Other;
    QString Name;    // section name, or key (trimmed)
    QString Value;   // value of a key line (trimmed)
  };
  static TLine ParseLine(const QByteArray& ARaw);
  // The index ranges [first, last) of the lines inside every occurrence of
  // the section (header excluded).
  std::vector<std::pair<size_t, size_t>> SectionRanges(const QString& ASection) const;
  const TLine* FindKey(const QString& ASection, const QString& AKey) const;

  std::vector<TLine> FLines;
};

// Writes the image to AFileName atomically: a fresh "<file>.tmp" of mode
// 0600 (platform::WriteThroughFreshFile: whatever lay under that name is
// removed unopened; a name taken again and again gives way to a random
// hidden one, which the application log names) is written, flushed to disk
// and moved over the file, then the folder is flushed. A failure raises
// EOSError; the old file stays intact, and after a failed move the new
// content stays in the temporary file.
void SaveIniAtomically(const TIniImage& AImage, const QString& AFileName);

// The program's folder joined with "settings.ini", "Bonuri" and
// "ExporturiXML".
QString SettingsFilePath();
QString ReceiptsFolderPath();
QString XmlExportFolderPath();

// The key of the TCP host and port of the device kind named by a
// manufacturer text: "CeldraTCPIP"/"CeldraTCPPort" for the Celdra kind (and
// an unknown text), "TCPIP"/"TCPPort" otherwise.
QString TcpHostSettingKey(const QString& AManufacturer);
QString TcpPortSettingKey(const QString& AManufacturer);

// One settings store. The program uses the process-wide one through the
// free functions below; tests make their own over a temporary folder.
class TSettingsStore {
 public:
  // AProgramFolder is the folder that "settings.ini" and the default folders
  // are joined to.
  explicit TSettingsStore(const QString& AProgramFolder);

  QString GetSetting(const QString& AKey) const;
  // The value the key has before anything is stored for it ("947" for
  // "CeldraTCPPassword"); empty for a key without a default.
  QString DefaultSetting(const QString& AKey) const;
  // Stores the value in the map, then writes this one key into section
  // "General" of the file on disk. A refused key or value raises
  // EIniFormatError and stores nothing; a failed write raises EOSError and
  // the map keeps the new value.
  void SetSetting(const QString& AKey, const QString& AValue);
  // Writes every pair into section "General" of the file in one save, and
  // only once the file holds them stores them in the map: a refused key or
  // value raises EIniFormatError, a failed write EOSError, and either way
  // the map and the file keep what they held (what the program uses is
  // what it has saved).
  void SaveSettings(const std::vector<std::pair<QString, QString>>& AValues);
  // Reads section "General" of the file (an empty path: the default
  // settings path) into the map over the defaults, then writes every map
  // entry back, so the file holds every default key too.
  bool LoadSettings(const QString& APath = QString());
  // Runs AEdit on an image of the named file and saves it atomically, under
  // the store's lock (AEdit may call GetSetting). The map is not updated.
  void UpdateIniFile(const QString& AFileName, const std::function<void(TIniImage&)>& AEdit);

  QString SettingsPath() const;

  bool IsConnectionConfigured() const;

  // Per-device keys, formed with "LastKnownSerialNumber". When it is empty,
  // or would not make a valid key, there is no per-device key: readers give
  // -1 (or month 0 and year 0) and writers write nothing.
  bool HasPerDeviceKeys() const;
  int GetLastProcessedZ();
  void SetLastProcessedZ(int AZ);
  void GetLastXMLProcessedMonth(int& AMonth, int& AYear) const;
  void SetLastXMLProcessedMonth(int AMonth, int AYear);

 private:
  std::vector<std::pair<QString, QString>> DefaultValues() const;
  void AddDefaults();
  QString* Find(const QString& AKey);
  const QString* Find(const QString& AKey) const;
  void Store(const QString& AKey, const QString& AValue);
  QString PerDeviceKey(const QString& APrefix) const;

  QString FProgramFolder;
  QString FPath;
  mutable std::recursive_mutex FLock;
  // Insertion order: the defaults, then keys as they come.
  std::vector<std::pair<QString, QString>> FValues;
};

// The process-wide store over the program's folder.
TSettingsStore& Settings();

QString GetSetting(const QString& AKey);
QString DefaultSetting(const QString& AKey);
void SetSetting(const QString& AKey, const QString& AValue);
void SaveSettings(const std::vector<std::pair<QString, QString>>& AValues);
bool LoadSettings(const QString& APath = QString());
void UpdateIniFile(const QString& AFileName, const std::function<void(TIniImage&)>& AEdit);
bool IsConnectionConfigured();
int GetLastProcessedZ();
void SetLastProcessedZ(int AZ);
void GetLastXMLProcessedMonth(int& AMonth, int& AYear);
void SetLastXMLProcessedMonth(int AMonth, int AYear);
