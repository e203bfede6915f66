#pragma once
// The tax authority's validator (DUKIntegrator, a Java program): a private
// copy kept up to date from the validator mirror, and the run that turns an
// export's period summary into the A4200 declaration.
//
// Files, all in the program's folder:
// - "DUK": the validator; every package is unpacked into it;
// - "DUK/temp": downloaded package archives, each deleted once unpacked;
// - "DUK/duk.ini": the installed version of each package (section "DUK").
//
// Settings: "DukMirrorUrl", the mirror's HTTPS base address, under which
// "/services/DUK/DUK.versions" lists the packages and "/services/DUK/" +
// name + ".rar" holds each; "DukJavaPath", the Java program (when empty,
// "DUK/jre6/bin/java" if it is there and executable, else "java" on the
// PATH); "HttpsCaFile", a CA trusted besides the system's.
//
// Both routines block (up to minutes) and belong on background threads.
// They share one process-wide re-entrant lock, so an update and a run, or
// two runs, never overlap. Neither raises for the failures they report in
// their message; an unexpected error (a file that cannot be deleted, an ini
// that cannot be written) propagates.
#include <QString>

// Time-outs of the mirror requests and of the validator run, in ms.
struct TDukTimeouts {
  int ConnectMs = 15000;
  int IndexResponseMs = 30000;
  int PackageResponseMs = 120000;
  int RunMs = 120000;
};

// Installs or updates the validator. True when the index was read, every
// changed package installed and the validator is installed afterwards;
// AMessage is then empty when nothing changed, else "DUK actualizat (n
// componente).". False with a message beginning "DUK: " otherwise.
bool UpdateDUK(QString& AMessage, const TDukTimeouts& ATimeouts = {});

// Runs the validator on "Perioada_raportare.p7b" of the export folder (the
// validator is updated first when it is not installed). True with APdfPath
// the full path of "A4200_De_Semnat.p7b.pdf"; false with APdfPath empty
// and AErrorMessage set. A declaration the validator refused is also
// logged (general log, "Declaratia A4200").
bool GenerateA4200(const QString& AExportFolder, QString& APdfPath, QString& AErrorMessage,
                   const TDukTimeouts& ATimeouts = {});

// "DUK" in the program's folder.
QString DukFolderPath();
// The validator counts as installed: "DUKIntegrator.jar" is in "DUK" and
// the Java program is found.
bool IsDukInstalled();
