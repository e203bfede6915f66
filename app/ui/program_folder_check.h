#pragma once
// A program folder the program cannot write, told to the shop in Romanian
// with the way out: a folder of the user's own through VORNAK_PROGRAM_DIR,
// or the folder handed to the user by its owner.
//
// The program keeps its settings, the list of sent receipts, its logs and
// the driver library there, so a start over a folder it cannot write ends
// at once, before the library is loaded (ProgramFolderNotWritableStartText,
// on stderr and in a box); a folder that stops being writable later is told
// in the same words when a setting could not be saved
// (SettingsNotSavedText), and the setting is not taken as saved.
#include <QString>

#include <exception>
#include <memory>

class QMessageBox;
class QWidget;

// Why the folder could not be written, from the errno of the write:
// "utilizatorul „shop” nu are drept de scriere în el (folderul este al
// utilizatorului „root”)", "discul este montat doar pentru citire"...
QString ProgramFolderWriteReason(const QString& AFolder, int AError);

// The way out, one suggestion a line: a folder of the user's own through
// VORNAK_PROGRAM_DIR, and, where rights are missing (AError EACCES or
// EPERM), the folder handed over by its owner.
QString ProgramFolderWayOut(const QString& AFolder, int AError);

// What the start says: the folder, the reason, what the folder holds, and
// the way out (several lines).
QString ProgramFolderNotWritableStartText(const QString& AFolder, int AError);

// The box of a start that ends there (title "Vornak", a critical icon, the
// text selectable so that the commands can be copied).
std::unique_ptr<QMessageBox> ProgramFolderNotWritableBox(const QString& AFolder, int AError,
                                                         QWidget* AParent = nullptr);

// A failed save of settings in the same words, when it failed on a file of
// the program folder (an EOSError there); the error's own text otherwise.
QString SettingsNotSavedText(const std::exception& AError);
