#pragma once
// The texts of the status lists when every flag of the device is set, each
// list in its own order: what the cash register's status read must give,
// whichever library stands behind it.
#include <QString>
#include <QStringList>

namespace testsupport {

inline const QString kZBlockingText = QStringLiteral(
    "Blocare 24 de ore de la prima vanzare pe Z curent\r\n    (Trebuie listat raportul Z)");

inline const QStringList kEveryCriticalText{
    QStringLiteral("Imprimanta nu este gata sau este supraincalzita"),
    QStringLiteral("Imprimanta nu este gata sau lipseste hartia"),
    QStringLiteral("Jurnalul electronic este PLIN"),
    QStringLiteral("Eroare memorie fiscala"),
    QStringLiteral("Modul de memorie fiscala lipsa"),
    QStringLiteral("Memoria fiscala este PLINA"),
    QStringLiteral("Eroare hardware la data/ora"),
    kZBlockingText,
    QStringLiteral("Card SD gresit"),
    QStringLiteral("Cardul SD nu raspunde"),
    QStringLiteral("Circuit de securitate lipsa"),
    QStringLiteral("Certificate lipsa"),
    QStringLiteral("S-a intrerupt alimentarea in timpul unui bon fiscal deschis"),
    QStringLiteral("Ora setata este incorecta"),
    QStringLiteral("Data setata este incorecta"),
    QStringLiteral("Depasire in registrele de rapoarte"),
    QStringLiteral("Memoria fiscala este doar pentru citire"),
    QStringLiteral("Un bon nefiscal este deschis"),
    QStringLiteral("Un bon fiscal este deschis"),
    QStringLiteral("Jumper service activ"),
};

inline const QStringList kEveryNonCriticalText{
    QStringLiteral("Hartia este aproape terminata"),
    QStringLiteral("Jurnalul electronic este aproape plin"),
    QStringLiteral("Memoria fiscala este aproape plina"),
};

inline const QStringList kEveryInfoText{
    QStringLiteral("RAM-ul a fost resetat"),
    QStringLiteral("Raportul zilnic are valoare diferita de zero"),
    QStringLiteral("Raportul pe articole are valoare diferita de zero"),
    QStringLiteral("Raportul pe operatori are valoare diferita de zero"),
    QStringLiteral("Mod bon standard activ"),
    QStringLiteral("TVA inclus in bon"),
    QStringLiteral("Configurare cu separator zecimal activa"),
    QStringLiteral("Memoria fiscala este fiscalizata"),
    QStringLiteral("Memoria fiscala este produsa/initializata"),
    QStringLiteral("Cutter automat activ"),
    QStringLiteral("Gestionare afisaj extern activata"),
    QStringLiteral("Sertarul de bani se deschide automat"),
    QStringLiteral("Logo client tiparit pe bon"),
    QStringLiteral("Afisajul clientului lipseste"),
};

}  // namespace testsupport
