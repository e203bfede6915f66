#pragma once
// The two builds of the driver library, carried inside the executable
// (assembled in by vornak_embed_libraries, cmake/VornakEmbed.cmake).

// Makes them the deployer's resources "DLL_CELDRA32" and "DLL_CELDRA".
void RegisterEmbeddedLibraries();
