#pragma once
// Qt's own widgets in Romanian where their words come from a locale rather
// than from the program's translation of Qt: the month and day names of a
// date field's calendar, and the dates, sizes and types in a file dialog's
// list. The program's default and numeric locales stay C (a Romanian default
// would put decimal commas into every number field), so each of these
// widgets gets a Romanian locale of its own.
#include <QLocale>

class QDateEdit;
class QFileDialog;
class QWidget;

// Romanian as spoken in Romania.
QLocale RomanianLocale();

// A date field and its calendar pop-up in Romanian; call it once the field
// has its calendar pop-up and its display format.
void UseRomanianCalendar(QDateEdit* AEdit);

// The program's date field: "dd.MM.yyyy" with a calendar pop-up, in
// Romanian.
QDateEdit* NewDateField(QWidget* AParent);

// Qt's own file dialog in Romanian: its locale, and its list's dates and
// sizes (which Qt writes in the system's locale) and file types (which Qt
// takes from the MIME database in the default locale). A dialog of the
// desktop, where Qt uses one, speaks the desktop's language.
void UseRomanianFileDialog(QFileDialog& ADialog);
