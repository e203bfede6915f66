#pragma once
// Qt's own texts in Romanian: the folder and file pickers, the standard
// buttons of message boxes and dialogs, the context menus of edit fields,
// date fields and scroll bars. Debian ships no Romanian translation of Qt
// (qt6-translations-l10n has none), so the program carries its own,
// compiled in from translations/qt_ro.ts. Words Qt takes from a locale
// (month and day names, dates in file lists) are in romanian_widgets.h.

// Installs the translation into the running application, once per
// application; false when it cannot be loaded (Qt's English texts stay).
bool InstallQtTranslation();
