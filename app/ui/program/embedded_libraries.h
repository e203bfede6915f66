#pragma once
// The two builds of the driver library, carried inside the executable
// (assembled in by the generated embedded_libraries.S).

// Makes them the deployer's resources "DLL_CELDRA32" and "DLL_CELDRA".
void RegisterEmbeddedLibraries();
