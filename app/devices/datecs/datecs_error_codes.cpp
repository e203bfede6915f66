#include "app/devices/datecs/datecs_error_codes.h"

#include <array>

namespace {

// A run of consecutive codes, from First down to Last, sharing one text.
// Most runs belong to a group of the device's error list, and their texts
// start with the group's name and a colon; the runs the list gives no group
// carry a plain description.
struct Run {
  std::int32_t First;
  std::int32_t Last;
  const char16_t* Text;
};

constexpr char16_t kRefused[] = u"Operatie refuzata de casa de marcat; vedeti mesajul de pe afisaj";

constexpr Run kRuns[] = {
    {-100001, -100007, u"Eroare generala AMEF: eroare interna a casei de marcat"},
    {-100100, -100116, u"Eroare memorie fiscala: memoria fiscala nu poate fi folosita, apelati service-ul"},
    {-100400, -100414, u"Eroare imprimanta termica: verificati hartia, capacul si mecanismul de printare"},
    {-100500, -100509, u"Eroare sistem: eroare interna, reporniti casa de marcat"},
    {-101000, -101001, u"Eroare logica: operatia nu este permisa in starea curenta"},
    {-101003, -101014, u"Eroare logica: operatia nu este permisa in starea curenta"},
    {-101500, -101500, kRefused},
    {-102000, -102000, u"Eroare AMEF: verificati casa de marcat"},
    {-102001, -102001, u"Eroare imprimanta: verificati imprimanta casei"},
    {-102002, -102002, u"Eroare afisaj: verificati afisajul casei"},
    {-102003, -102004, u"Eroare card SD: verificati cardul SD al casei"},
    {-102005, -102005, u"Eroare Bluetooth: verificati legatura Bluetooth"},
    {-102006, -102007, u"Eroare operator: verificati operatorul si parola"},
    {-102008, -102009, u"Eroare baterie: verificati alimentarea si bateria casei"},
    {-102010, -102010, u"Eroare AMEF: verificati casa de marcat"},
    {-103000, -103008, u"Eroare baza PLU: articolul nu poate fi citit sau programat"},
    {-104000, -104010, u"Eroare operare service: operatia de service a fost refuzata"},
    {-105000, -105012, u"Eroare JE: eroare la jurnalul electronic"},
    {-106000, -106004, u"Eroare baza de date client: clientul nu poate fi citit sau programat"},
    {-107001, -107007, kRefused},
    {-109981, -109985, u"Eroare smartcard: verificati cardul casei"},
    {-110000, -110006, u"Eroare modul SAM: eroare la modulul fiscal SAM"},
    {-110010, -110014, u"Eroare modul SAM: eroare la modulul fiscal SAM"},
    {-110021, -110025, u"Eroare modul SAM: eroare la modulul fiscal SAM"},
    {-110100, -110111, u"Eroare aparat: eroare hardware, apelati service-ul"},
    {-110200, -110224, u"Eroare server retea: eroare la comunicarea cu serverul"},
    {-110300, -110301, kRefused},
    {-110400, -110402, kRefused},
    {-110500, -110511, u"Eroare modem: verificati modemul si cartela SIM"},
    {-110601, -110601, u"Eroare modem: verificati modemul si cartela SIM"},
    {-110700, -110706, u"Eroare retea: verificati conexiunea la retea"},
    {-110800, -110815, u"Eroare conexiune ANAF: datele nu au putut fi transmise la ANAF"},
    {-110854, -110855, u"Eroare conexiune ANAF: datele nu au putut fi transmise la ANAF"},
    {-111000, -111036, u"Eroare in mod Inregistrare: operatia nu este permisa"},
    {-111040, -111076, u"Eroare in mod Inregistrare: operatia nu este permisa"},
    {-111080, -111086, u"Eroare in mod Inregistrare: operatia nu este permisa"},
    {-111089, -111090, u"Eroare in mod Inregistrare: operatia nu este permisa"},
    {-111500, -111552, u"Eroare PinPad: eroare la terminalul de plata"},
    {-111554, -111561, u"Eroare PinPad: eroare la terminalul de plata"},
    {-111700, -111702, u"Eroare PinPad: eroare la terminalul de plata"},
    {-111800, -111810, kRefused},
    {-112000, -112008, u"Eroare imprimanta fiscala: comanda refuzata de imprimanta"},
    {-112101, -112116, kRefused},
    {-112202, -112216, kRefused},
    {-113000, -113001, u"Eroare memorie flash: eroare la memoria flash a casei"},
    {-114000, -114000, kRefused},
    {-114998, -115002, kRefused},
    {-116000, -116000, kRefused},
    {-117999, -118007, kRefused},
    {-170000, -170005, u"Eroare USB: verificati dispozitivul USB"},
};

// Rows the program itself reacts to: texts as the device list gives them.
struct Quoted {
  std::int32_t Code;
  const char16_t* Text;
};

constexpr std::array<Quoted, 8> kQuoted = {{
    {-100001, u"Eroare generala AMEF: eroare in - out (nu poate citi sau scrie)"},
    {-100003, u"Eroare generala AMEF: Lipsa informatii"},
    {-101004, u"Eroare logica :Introducere gresita. Parametri incorecti"},
    {-105000, u"Eroare JE: Nu sunt inregistrari in JE"},
    {-111024, u"Eroare in mod Inregistrare: Au trecut 24 ore fara Raport Z!"},
    {-112005, u"Eroare imprimanta fiscala: Treceti in mod PC"},
    {-112006, u"Eroare imprimanta fiscala: Lipsa hartie"},
    {-112007, u"Eroare imprimanta fiscala: Capac deschis"},
}};

std::vector<TDatecsErrorCode> BuildTable() {
  std::vector<TDatecsErrorCode> rows;
  rows.reserve(444);
  for (const Run& run : kRuns) {
    for (std::int32_t code = run.First; code >= run.Last; --code) {
      QString text = QString::fromUtf16(run.Text);
      for (const Quoted& q : kQuoted)
        if (q.Code == code) text = QString::fromUtf16(q.Text);
      rows.push_back({code, std::move(text)});
    }
  }
  return rows;
}

}  // namespace

const std::vector<TDatecsErrorCode>& DatecsErrorTable() {
  static const std::vector<TDatecsErrorCode> table = BuildTable();
  return table;
}

QString DatecsErrorText(std::int32_t ACode) {
  for (const TDatecsErrorCode& row : DatecsErrorTable())
    if (row.Code == ACode) return row.Text;
  return QString();
}

QString DatecsErrorCodeMessage(const QString& ACode, const QString& AText) {
  if (AText.isEmpty()) return QStringLiteral("Datecs Error Code (%1)").arg(ACode);
  return QStringLiteral("Datecs Error Code (%1): %2").arg(ACode, AText);
}

bool IsDatecsErrorNumber(const QString& ACode) {
  bool ok = false;
  (void)ACode.toInt(&ok, 10);
  return ok;
}
