#pragma once
// Start at logon: the program starts with the user's session, hidden in the
// notification area with receipt processing running ("AUTO_START_REZIDENT"),
// in the program folder of the start by hand (VORNAK_PROGRAM_DIR, when set,
// goes into the entry).
// The setting lives only in the user's XDG autostart folder
// ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart), one desktop
// entry per name:
//   "Vornak"        → "vornak.desktop"         the entry written normally
//   "Vornak Celdra" → "vornak-celdra.desktop"  written instead when
//                     "vornak.desktop" belongs to another program; also an
//                     old name
//   "VornakCeldra"  → "vornakceldra.desktop"   old name, only ever deleted
// An entry of another program is never touched.
#include <QString>

#include <stdexcept>

// The failure of a change: "Cannot open " + the autostart folder's path.
class EStartWithWindowsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user's autostart folder (not created).
QString AutostartFolder();
// The desktop entry's file name of a value name ("Vornak" →
// "vornak.desktop").
QString AutostartFileName(const QString& AValueName);

// The program file's full path: the running executable, unless replaced
// (tests; an empty path goes back to the executable).
QString StartProgramPath();
void SetStartProgramPathForTests(const QString& APath);

// The program folder a start at logon must use to find the files of a start
// by hand: VORNAK_PROGRAM_DIR made absolute (against the current folder, as
// the program reads it); empty when the variable is not set, the folder of
// the executable then being the program folder of both.
QString AutostartProgramDir();

// The Exec value of the entry for a program path and program folder. Each
// argument is put in double quotes (inside them '"', '`', '$' and '\'
// escaped with a backslash): with a program folder, "env" and
// "VORNAK_PROGRAM_DIR=" + the folder come first; then the program path, a
// blank and "AUTO_START_REZIDENT". Then every backslash and every "%" is
// doubled, as desktop entries require.
QString AutostartExecValue(const QString& AProgramPath, const QString& AProgramDir);
// The whole entry: "[Desktop Entry]", "Type=Application", "Name=Vornak",
// "Exec=" + the Exec value, each line ending in LF, UTF-8.
QByteArray AutostartEntry(const QString& AProgramPath, const QString& AProgramDir);
// An Exec value with the desktop entry's and the quoting's escapes undone.
QString UnescapeExecValue(const QString& AExec);

// True when the entry of AValueName exists, is not "Hidden=true" and its
// unescaped Exec value contains the program's full path (compared exactly).
bool ValuePointsToProgram(const QString& AValueName);
// True when one of the three entries points to this program; false when the
// folder cannot be read.
bool IsStartWithWindowsEnabled();
// Deletes "Vornak Celdra" and then "VornakCeldra", each only when it points
// to this program.
void DeleteOldRunValues();
// What the check box's change does: enabling writes "Vornak" (or "Vornak
// Celdra" when "Vornak" belongs to another program) after removing the old
// names; disabling removes this program's entries only. Creates the folder
// when missing. A failure raises EStartWithWindowsError.
void ChangeStartWithWindows(bool AEnabled);
