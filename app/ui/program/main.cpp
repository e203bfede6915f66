// The vornak executable: the libraries it carries, then the entry.
#include "app/ui/program/embedded_libraries.h"
#include "app/ui/vornak_entry.h"

int main(int argc, char** argv) {
  RegisterEmbeddedLibraries();
  return RunVornak(argc, argv);
}
