#pragma once
// The program's look: the one colour palette every window uses and the
// application style sheet built from it. Widgets are styled by their object
// names, so a window only has to name its controls as the program does.
#include <QColor>
#include <QString>

#include <cstdint>

#include "app/widgets/vornak_palette.h"

class QApplication;

// The application style sheet.
QString VornakStyleSheet();

// What every QApplication of the program gets before its first window: the
// style sheet, Qt's own texts in Romanian, and no quitting when the last
// window closes (the program ends only through the main window's closing
// sequence; a toast window or a dialog closed while the main window sits
// hidden must not end it).
void SetUpApplication(QApplication& AApp);
