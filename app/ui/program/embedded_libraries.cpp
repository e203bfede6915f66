#include "app/ui/program/embedded_libraries.h"

#include "app/ui/u_embedded_dll_deployer.h"

extern "C" {
extern const unsigned char vornak_embedded_celdra32[];
extern const unsigned char vornak_embedded_celdra32_end[];
extern const unsigned char vornak_embedded_celdra[];
extern const unsigned char vornak_embedded_celdra_end[];
}

void RegisterEmbeddedLibraries() {
  SetEmbeddedResources({
      {"DLL_CELDRA32", vornak_embedded_celdra32,
       static_cast<std::size_t>(vornak_embedded_celdra32_end - vornak_embedded_celdra32)},
      {"DLL_CELDRA", vornak_embedded_celdra,
       static_cast<std::size_t>(vornak_embedded_celdra_end - vornak_embedded_celdra)},
  });
}
