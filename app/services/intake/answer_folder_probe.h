#pragma once
// Whether a receipt's answers and its move can be done where they go,
// learnt by doing them, never from permission bits: a share may take new
// files and refuse renames or deletes ("Write" without "Modify"), and a
// folder the program may write may still not be listed. In a folder, a
// hidden file of the program's own is made, renamed and renamed back, then
// removed. Its name matches no receipt mask and no job of the local API;
// one left behind (a removal refused) is reused, so that at most one stays
// in a folder.
#include <QString>

// The probe file's name, and the name it is renamed to and back from.
extern const char* const kProbeFileName;
extern const char* const kProbeMovedName;

// Whether AName (without folder) is one of the probe's own names: the scan
// never takes such a file.
bool IsProbeFileName(const QString& AName);

enum class TProbeAct {
  paNone,    // every act done
  paMake,    // making (or writing) the file was refused
  paRename,  // renaming it was refused
  paRemove,  // only its removal was refused (it stays, reused next time)
};

struct TProbeResult {
  TProbeAct Refused = TProbeAct::paNone;
  int Error = 0;  // errno of the act refused
  bool Works() const { return Refused == TProbeAct::paNone || Refused == TProbeAct::paRemove; }
};

// Makes, renames (and back) and removes the probe file in AFolder.
TProbeResult ProbeFolder(const QString& AFolder);

// The act refused, as the user is told it ("crearea unui fișier").
QString ProbeActText(TProbeAct AAct);
