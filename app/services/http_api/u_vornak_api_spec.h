#pragma once
// The OpenAPI 3.0.3 description of the local HTTP API, served by
// "/api/v1/openapi.json". It is documentation for the integrators of sales
// programs; the program reads nothing from it.
#include <QByteArray>
#include <QString>

// The address of the user manual on the maker's site, named in the
// description. One constant, so every build serves the same text.
inline constexpr const char* kVornakManualUrl = "https://vornak.example/manual-vornak/";

// The document as one compact ASCII JSON text, in which "@VERSION@" appears
// once, as the value of "version" in "info".
const QByteArray& ApiSpecTemplate();

// The document with every "@VERSION@" replaced by AVersion (the server
// passes "1.2").
QByteArray ApiSpecText(const QString& AVersion);
