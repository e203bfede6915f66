#include "app/services/intake/sent_receipts_journal.h"

#include "app/foundation/u_com_helpers.h"
#include "app/services/intake/receipt_file_taking.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <unistd.h>
#include <utility>

namespace {

struct TStateWord {
  TSentReceiptState State;
  const char* Word;
};

constexpr TStateWord kStateWords[] = {
    {TSentReceiptState::srsSent, "TRIMIS"},      {TSentReceiptState::srsFixable, "REPARABIL"},
    {TSentReceiptState::srsDoneOk, "OK"},        {TSentReceiptState::srsDoneError, "EROARE"},
    {TSentReceiptState::srsMoved, "MUTAT"},
};

// Strict UTF-8: false for any invalid sequence. Plain ASCII (nearly every
// line) is taken as it is: a long journal loads in one go.
bool DecodeUtf8Line(QByteArrayView bytes, QString& text) {
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    text = QString::fromLatin1(bytes);
    return true;
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  text = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace

QString FormatSentReceiptData(const TSentReceiptData& AData) {
  QStringList pairs;
  auto add = [&](const char* AName, int AValue) {
    pairs << QString::fromLatin1(AName) + QLatin1Char('=') + QString::number(AValue);
  };
  if (AData.Before) {
    add("BNR", AData.Before->LastReceiptNumber);
    add("BDOC", AData.Before->TotalDocumentCounter);
    add("BZ", AData.Before->LastZReportNumber);
  }
  if (AData.Printed) {
    add("NR", AData.Printed->LastBill);
    add("DOC", AData.Printed->BillCount);
    add("Z", AData.Printed->Z);
    add("FP", AData.Printed->FiscalPrinted ? 1 : 0);
  }
  if (AData.NotIssued) add("NI", 1);
  if (AData.Answered) add("ANS", 1);
  if (AData.Unanswered) add("NANS", 1);
  if (AData.Placed) add("PL", 1);
  if (AData.NameTaken) add("NT", 1);
  if (AData.Reach) add("ST", ReceiptAttemptStageNumber(*AData.Reach));
  if (AData.SalesSent >= 0) add("SS", AData.SalesSent);
  if (AData.Opened) {
    add("ONR", AData.Opened->LastReceiptNumber);
    add("ODOC", AData.Opened->TotalDocumentCounter);
    add("OZ", AData.Opened->LastZReportNumber);
  }
  if (AData.OwnCancel) add("OC", 1);
  if (AData.GoneAtTill) add("GT", 1);
  if (AData.ClosedPastPlace) add("CP", 1);
  if (AData.SeenOtherSales) add("OS", 1);
  if (AData.SaleAnswered) add("SA", 1);
  if (AData.FileCancelSent) add("FC", 1);
  if (AData.ReadyingVoid) {
    const TReadiedReceipt& rv = *AData.ReadyingVoid;
    add("RV", rv.NonFiscal ? 3 : rv.ClosedWithCash ? 2 : 1);
    if (rv.Sales >= 0) add("RVN", rv.Sales);
    if (rv.Amount) pairs << QStringLiteral("RVA=") + QString::number(rv.Amount->Units());
  }
  if (AData.ReadyingVoidTold) add("RVT", 1);
  if (AData.EmptyAttempts > 0) add("NA", AData.EmptyAttempts);
  if (!AData.EmptyAttemptReasons.isEmpty()) {
    QStringList reasons;
    for (const QString& reason : AData.EmptyAttemptReasons)
      reasons << QString::fromLatin1(reason.toUtf8().toPercentEncoding());
    pairs << QStringLiteral("NAR=") + reasons.join(QLatin1Char(','));
  }
  if (!AData.Serial.isEmpty())
    pairs << QStringLiteral("SN=") + QString::fromLatin1(AData.Serial.toUtf8().toPercentEncoding());
  if (!AData.StagedAs.isEmpty()) {
    QStringList names;
    for (const QString& name : AData.StagedAs)
      names << QString::fromLatin1(name.toUtf8().toPercentEncoding());
    pairs << QStringLiteral("STG=") + names.join(QLatin1Char(','));
  }
  if (AData.Version > 0) add("JV", AData.Version);
  if (AData.Folder.Valid)
    pairs << QStringLiteral("SF=%1:%2").arg(AData.Folder.Device).arg(AData.Folder.Inode);
  if (!AData.FolderPath.isEmpty())
    pairs << QStringLiteral("SFP=") + QString::fromLatin1(AData.FolderPath.toUtf8().toPercentEncoding());
  if (AData.InOwnRaspuns) add("RP", 1);
  if (AData.AwaySinceMs) pairs << QStringLiteral("AW=") + QString::number(*AData.AwaySinceMs);
  return pairs.join(QLatin1Char(';'));
}

TSentReceiptData ParseSentReceiptData(const QString& AText) {
  // The numbers an entry knows, by name; of a name given twice the last
  // that reads as a number counts.
  enum TNumber { BNR, BDOC, BZ, NR, DOC, Z, FP, NI, ANS, NANS, PL, NT, ST, SS, ONR, ODOC, OZ, OC, GT, CP, OS, NA, JV, RP,
                 SA, FC, RV, RVN, RVT, kNumbers };
  static constexpr const char* kNames[kNumbers] = {"BNR", "BDOC", "BZ",  "NR",   "DOC", "Z",  "FP", "NI",
                                                   "ANS", "NANS", "PL",  "NT",   "ST",  "SS", "ONR", "ODOC",
                                                   "OZ",  "OC",   "GT",  "CP",   "OS",  "NA", "JV", "RP",
                                                   "SA",  "FC",   "RV",  "RVN", "RVT"};
  std::optional<int> values[kNumbers];
  std::optional<QStringView> serial, staged, folder, folderPath, awaySince, emptyReasons, readyingAmount;
  for (const QStringView pair : QStringView(AText).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QStringView name = pair.first(eq).trimmed();
    const QStringView text = pair.sliced(eq + 1).trimmed();
    if (name == QLatin1StringView("SN")) {
      serial = text;
    } else if (name == QLatin1StringView("STG")) {
      staged = text;
    } else if (name == QLatin1StringView("SF")) {
      folder = text;
    } else if (name == QLatin1StringView("SFP")) {
      folderPath = text;
    } else if (name == QLatin1StringView("AW")) {
      awaySince = text;
    } else if (name == QLatin1StringView("NAR")) {
      emptyReasons = text;
    } else if (name == QLatin1StringView("RVA")) {
      readyingAmount = text;
    } else {
      for (int i = 0; i < kNumbers; ++i) {
        if (name != QLatin1StringView(kNames[i])) continue;
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok) values[i] = value;
        break;
      }
    }
  }
  auto has = [&](std::initializer_list<TNumber> ANumbers) {
    return std::all_of(ANumbers.begin(), ANumbers.end(), [&](TNumber n) { return values[n].has_value(); });
  };
  auto at = [&](TNumber ANumber) { return values[ANumber].value_or(0); };
  TSentReceiptData data;
  // A group is taken only whole.
  if (has({BNR, BDOC, BZ})) data.Before = TFiscalLastReceiptInfo{at(BNR), at(BDOC), at(BZ)};
  if (has({NR, DOC, Z, FP})) data.Printed = TSentReceiptPrinted{at(NR), at(DOC), at(Z), at(FP) != 0};
  data.NotIssued = at(NI) == 1;
  data.Answered = at(ANS) == 1;
  data.Unanswered = at(NANS) == 1;
  data.Placed = at(PL) == 1;
  data.NameTaken = at(NT) == 1;
  if (has({ST})) data.Reach = ReceiptAttemptStageFromNumber(at(ST));
  if (has({SS}) && at(SS) >= 0) data.SalesSent = at(SS);
  if (has({ONR, ODOC, OZ})) data.Opened = TFiscalLastReceiptInfo{at(ONR), at(ODOC), at(OZ)};
  data.OwnCancel = at(OC) == 1;
  data.GoneAtTill = at(GT) == 1;
  data.ClosedPastPlace = at(CP) == 1;
  data.SeenOtherSales = at(OS) == 1;
  data.SaleAnswered = at(SA) == 1;
  data.FileCancelSent = at(FC) == 1;
  if (at(RV) >= 1 && at(RV) <= 3) {
    TReadiedReceipt rv;
    rv.NonFiscal = at(RV) == 3;
    rv.ClosedWithCash = at(RV) == 2;
    if (has({RVN}) && at(RVN) >= 0) rv.Sales = at(RVN);
    bool ok = false;
    const qlonglong units = readyingAmount ? readyingAmount->toLongLong(&ok) : 0;
    if (ok) rv.Amount = TCurrency::FromUnits(units);
    data.ReadyingVoid = rv;
  }
  data.ReadyingVoidTold = at(RVT) == 1;
  if (at(NA) > 0) data.EmptyAttempts = at(NA);
  if (emptyReasons)
    for (const QStringView reason : emptyReasons->split(QLatin1Char(','), Qt::SkipEmptyParts))
      data.EmptyAttemptReasons << QString::fromUtf8(QByteArray::fromPercentEncoding(reason.toLatin1()));
  if (at(JV) > 0) data.Version = at(JV);
  if (serial) data.Serial = QString::fromUtf8(QByteArray::fromPercentEncoding(serial->toLatin1()));
  if (staged)
    for (const QStringView name : staged->split(QLatin1Char(','), Qt::SkipEmptyParts))
      data.StagedAs << QString::fromUtf8(QByteArray::fromPercentEncoding(name.toLatin1()));
  if (folder) {
    // Both numbers or none.
    const qsizetype colon = folder->indexOf(QLatin1Char(':'));
    bool deviceOk = false, inodeOk = false;
    const qulonglong device = colon > 0 ? folder->first(colon).toULongLong(&deviceOk) : 0;
    const qulonglong inode = colon > 0 ? folder->sliced(colon + 1).toULongLong(&inodeOk) : 0;
    if (deviceOk && inodeOk) data.Folder = TFolderIdentity{true, device, inode};
  }
  if (folderPath) data.FolderPath = QString::fromUtf8(QByteArray::fromPercentEncoding(folderPath->toLatin1()));
  data.InOwnRaspuns = at(RP) == 1;
  if (awaySince) {
    bool ok = false;
    const qlonglong since = awaySince->toLongLong(&ok);
    if (ok) data.AwaySinceMs = since;
  }
  return data;
}

QString FileKeyDigest(const QString& AKey) {
  const qsizetype bar = AKey.lastIndexOf(QLatin1Char('|'));
  return bar < 0 ? QString() : AKey.mid(bar + 1);
}

QString SentReceiptStateWord(TSentReceiptState AState) {
  for (const TStateWord& w : kStateWords)
    if (w.State == AState) return QString::fromLatin1(w.Word);
  return QString();
}

bool SentReceiptStateFromWord(const QString& AWord, TSentReceiptState& AState) {
  for (const TStateWord& w : kStateWords) {
    if (AWord == QLatin1StringView(w.Word)) {
      AState = w.State;
      return true;
    }
  }
  return false;
}

TSentReceiptsJournal::TSentReceiptsJournal(QString APath) : FPath(std::move(APath)) {}

void TSentReceiptsJournal::TStepsFile::Close() {
  if (Fd >= 0) ::close(std::exchange(Fd, -1));
}

void TSentReceiptsJournal::Load() {
  FItems.clear();
  FChangedSinceSave = false;
  const QByteArray path = QFile::encodeName(FPath);
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      FUsable = true;
      return;
    }
    FUsable = false;
    throw ESentReceiptsJournalError(std::strerror(errno));
  }
  QByteArray content;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) content.reserve(static_cast<qsizetype>(st.st_size));
  if (!ReadAllAndClose(fd, content)) {
    FUsable = false;
    throw ESentReceiptsJournalError(std::strerror(errno));
  }

  if (content.startsWith("\xEF\xBB\xBF")) content.remove(0, 3);
  FItems.reserve(static_cast<size_t>(content.count('\n') + 1));
  // Lines end at LF, CR LF or a lone CR.
  qsizetype start = 0;
  const qsizetype size = content.size();
  while (start < size) {
    qsizetype end = start;
    while (end < size && content[end] != '\n' && content[end] != '\r') ++end;
    const QByteArrayView raw = QByteArrayView(content).sliced(start, end - start);
    if (end < size && content[end] == '\r' && end + 1 < size && content[end + 1] == '\n') ++end;
    start = end + 1;

    TSentReceipt item;
    if (!ParseLine(raw, item)) continue;
    FItems.push_back(std::move(item));
  }
  FUsable = true;
  AddStepMarks();
}

namespace {

bool SameCounters(const std::optional<TFiscalLastReceiptInfo>& A, const std::optional<TFiscalLastReceiptInfo>& B) {
  if (!A || !B) return !A && !B;
  return A->LastReceiptNumber == B->LastReceiptNumber && A->TotalDocumentCounter == B->TotalDocumentCounter &&
         A->LastZReportNumber == B->LastZReportNumber;
}

}  // namespace

void TSentReceiptsJournal::AddStepMarks() {
  FSteps.Close();
  FStepsNamed = false;
  FStepsMayExist = true;
  const int fd = ::open(QFile::encodeName(StepsPath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) FStepsMayExist = false;
    return;
  }
  struct stat st {};
  QByteArray content;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  if (!ReadAllAndClose(fd, content)) return;
  // The entries that have a stage of their own in the journal: no line
  // changes it.
  std::vector<bool> staged(FItems.size());
  for (size_t i = 0; i < FItems.size(); ++i) staged[i] = FItems[i].Data.Reach.has_value();
  // Only whole lines: the last one without its end may have been cut.
  qsizetype start = 0;
  for (qsizetype end = content.indexOf("\r\n"); end >= 0; end = content.indexOf("\r\n", start)) {
    const QByteArrayView raw = QByteArrayView(content).sliced(start, end - start);
    start = end + 2;
    TSentReceipt step;
    if (!ParseLine(raw, step) || step.State != TSentReceiptState::srsSent) continue;
    const int index = IndexOfKey(step.Key);
    if (index < 0) continue;
    TSentReceipt& item = FItems[static_cast<size_t>(index)];
    TSentReceiptData& data = item.Data;
    // The same send: its counters, its register, its attempts so far. Its
    // counters may have been raised once the register was readied for it
    // (a document left open there voided or closed, nothing of the file
    // sent yet): on the same Z, none of them lower.
    const bool raised = !SameCounters(data.Before, step.Data.Before) && data.Before && step.Data.Before &&
                        step.Data.Before->LastZReportNumber == data.Before->LastZReportNumber &&
                        step.Data.Before->LastReceiptNumber >= data.Before->LastReceiptNumber &&
                        step.Data.Before->TotalDocumentCounter >= data.Before->TotalDocumentCounter;
    if (item.State != TSentReceiptState::srsSent || (!raised && !SameCounters(data.Before, step.Data.Before)) ||
        data.Serial != step.Data.Serial || data.EmptyAttempts != step.Data.EmptyAttempts ||
        data.Version != step.Data.Version)
      continue;
    if (raised) {
      data.Before = step.Data.Before;
      FChangedSinceSave = true;
    }
    if (!data.Opened && step.Data.Opened) {
      data.Opened = step.Data.Opened;
      FChangedSinceSave = true;
    }
    if (step.Data.SaleAnswered && !data.SaleAnswered) {
      data.SaleAnswered = true;
      FChangedSinceSave = true;
    }
    if (step.Data.FileCancelSent && !data.FileCancelSent) {
      data.FileCancelSent = true;
      FChangedSinceSave = true;
    }
    // The last line's readying void counts, and whether it was said.
    if (step.Data.ReadyingVoid || step.Data.ReadyingVoidTold) {
      if (step.Data.ReadyingVoid) data.ReadyingVoid = step.Data.ReadyingVoid;
      data.ReadyingVoidTold = step.Data.ReadyingVoidTold;
      FChangedSinceSave = true;
    }
    // The last line's stage counts: the close sent, or the stage it went
    // back to when the close was not sent after all.
    if (!staged[static_cast<size_t>(index)] && step.Data.Reach && data.Reach != step.Data.Reach) {
      data.Reach = step.Data.Reach;
      FChangedSinceSave = true;
    }
  }
}

bool TSentReceiptsJournal::AppendStep(const TSentReceipt& AEntry, bool AFlush) {
  if (FSteps.Fd < 0) {
    const QByteArray path = QFile::encodeName(StepsPath());
    // Appended to as it stands (its lines are read back at a start), but
    // never through a link or into anything but a file of its own.
    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) {
      const QFileInfo file(StepsPath());
      const platform::TFreshFile fresh = platform::CreateFreshFile(
          QFile::encodeName(file.absolutePath()).toStdString(), QFile::encodeName(file.fileName()).toStdString(),
          0644);
      if (fresh.Fd < 0) return false;
      // Under a random name it would never be read back.
      if (fresh.NameReplaced) {
        ::close(fresh.Fd);
        ::unlink((QFile::encodeName(file.absolutePath()) + '/' + QByteArray::fromStdString(fresh.Name)).constData());
        return false;
      }
      fd = fresh.Fd;
    }
    FSteps.Fd = fd;
    FStepsMayExist = true;
  }
  const QByteArray line = SerializeLine(AEntry);
  if (!platform::WriteAllBytes(FSteps.Fd, line.constData(), static_cast<std::size_t>(line.size()))) return false;
  return !AFlush || platform::SyncFile(FSteps.Fd);
}

bool TSentReceiptsJournal::MakeSteps() {
  FSteps.Close();
  FStepsNamed = false;
  const QFileInfo file(StepsPath());
  const QByteArray folder = QFile::encodeName(file.absolutePath());
  // Whatever lay under its name is removed first, never opened.
  const platform::TFreshFile fresh =
      platform::CreateFreshFile(folder.toStdString(), QFile::encodeName(file.fileName()).toStdString(), 0644);
  if (fresh.Fd < 0) return false;
  FStepsMayExist = true;
  // Under a random name it would never be read back.
  if (fresh.NameReplaced) {
    ::close(fresh.Fd);
    ::unlink((folder + '/' + QByteArray::fromStdString(fresh.Name)).constData());
    return false;
  }
  FSteps.Fd = fresh.Fd;
  return true;
}

void TSentReceiptsJournal::DropSteps() {
  FStepsNamed = false;
  if (!FStepsMayExist) return;
  FSteps.Close();
  if (::unlink(QFile::encodeName(StepsPath()).constData()) == 0 || errno == ENOENT) FStepsMayExist = false;
}

bool TSentReceiptsJournal::ParseLine(QByteArrayView ALine, TSentReceipt& AItem) {
  const QByteArrayView raw = ALine;
  AItem = TSentReceipt{};
  // The four fields of the entry are decoded strictly; the added numbers
  // after them only when they decode too, so that a spoilt byte there
  // never loses the entry itself.
  qsizetype tabs[4] = {};
  int found = 0;
  for (qsizetype from = 0; found < 4; ++found) {
    const qsizetype tab = raw.indexOf('\t', from);
    if (tab < 0) break;
    tabs[found] = tab;
    from = tab + 1;
  }
  if (found < 3) return false;  // fewer than four fields
  auto field = [&](int AIndex) {
    const qsizetype first = AIndex == 0 ? 0 : tabs[AIndex - 1] + 1;
    const qsizetype last = AIndex < found ? tabs[AIndex] : raw.size();
    return raw.sliced(first, last - first);
  };
  TSentReceipt& item = AItem;
  QString word;
  if (!DecodeUtf8Line(field(0), word) || !DecodeUtf8Line(field(1), item.Key) ||
      !DecodeUtf8Line(field(2), item.Stamp) || !DecodeUtf8Line(field(3), item.FileName))
    return false;
  if (!SentReceiptStateFromWord(word, item.State) || item.Key.isEmpty()) return false;
  QString added;
  if (found == 4 && DecodeUtf8Line(raw.sliced(tabs[3] + 1), added))
    item.Data = ParseSentReceiptData(added.left(added.indexOf(QLatin1Char('\t'))));
  return true;
}

bool TSentReceiptsJournal::TryFind(const QString& AKey, TSentReceipt& AItem) const {
  const int index = IndexOfKey(AKey);
  if (index < 0) {
    AItem = TSentReceipt{};
    return false;
  }
  AItem = FItems[static_cast<size_t>(index)];
  return true;
}

bool TSentReceiptsJournal::TryFindSameReceipt(const QString& AFileName, const QString& AKey,
                                              std::initializer_list<TSentReceiptState> AStates,
                                              TSentReceipt& AItem) const {
  const QString digest = FileKeyDigest(AKey);
  if (!digest.isEmpty()) {
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
      if (it->FileName != AFileName || FileKeyDigest(it->Key) != digest) continue;
      if (std::find(AStates.begin(), AStates.end(), it->State) == AStates.end()) continue;
      AItem = *it;
      return true;
    }
  }
  AItem = TSentReceipt{};
  return false;
}

bool TSentReceiptsJournal::SetState(const QString& AKey, const QString& AFileName,
                                    TSentReceiptState AState, const TSentReceiptData& AData,
                                    TJournalWrite AWrite) {
  // A line feed, a carriage return or a TAB would split the entry's line:
  // read back, it would lose its numbers or its name.
  if (HasControlCharacter(AKey) || HasControlCharacter(AFileName)) return false;
  TSentReceiptData data = AData;
  const int index = IndexOfKey(AKey);
  if (index >= 0) {
    // Whatever follows the send happened on the register it went to, for
    // the receipt of the folder it was taken from.
    const TSentReceiptData& was = FItems[static_cast<size_t>(index)].Data;
    if (data.Serial.isEmpty() && AState != TSentReceiptState::srsSent) data.Serial = was.Serial;
    if (!data.Folder.Valid && AState != TSentReceiptState::srsSent) {
      data.Folder = was.Folder;
      data.FolderPath = was.FolderPath;
    }
    FItems.erase(FItems.begin() + index);
  }
  const QDateTime now = FClock ? FClock() : QDateTime::currentDateTime();
  return Append(TSentReceipt{AKey, AState, now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                             AFileName, data},
                AWrite);
}

bool TSentReceiptsJournal::PutBack(const TSentReceipt& AEntry) {
  const int index = IndexOfKey(AEntry.Key);
  if (index >= 0) FItems.erase(FItems.begin() + index);
  return Append(AEntry);
}

bool TSentReceiptsJournal::Append(TSentReceipt AEntry, TJournalWrite AWrite) {
  FItems.push_back(std::move(AEntry));

  // Drop the oldest entries that protect nothing, from the front, until no
  // more than kKeptEntries are left; the entry just changed (the last)
  // stays. The kept entries close up in the same pass: a long journal (a
  // restored backup, an older driver's file) is cut in one step.
  if (FItems.size() > static_cast<size_t>(kKeptEntries)) {
    size_t excess = FItems.size() - static_cast<size_t>(kKeptEntries);
    const size_t last = FItems.size() - 1;
    // Many to cut: the folder listed once, not asked per entry.
    constexpr size_t kAskedOneByOne = 64;
    std::optional<QSet<QString>> names;
    if (FNamesInFolder && excess > kAskedOneByOne) names = FNamesInFolder();
    auto stillInFolder = [&](const QString& AName) {
      if (names) return names->contains(AName);
      return FStillInFolder && FStillInFolder(AName);
    };
    size_t kept = 0;
    for (size_t i = 0; i < FItems.size(); ++i) {
      TSentReceipt& item = FItems[i];
      const bool drop = excess > 0 && i < last &&
                        (item.State == TSentReceiptState::srsMoved || !stillInFolder(item.FileName) ||
                         (FKeptElsewhere && FKeptElsewhere(item)));
      if (drop) {
        --excess;
        continue;
      }
      if (kept != i) FItems[kept] = std::move(item);
      ++kept;
    }
    FItems.resize(kept);
  }
  if (AWrite == TJournalWrite::jwLater && FLaterChangesWait) {
    FChangedSinceSave = true;
    return true;
  }
  if (AWrite == TJournalWrite::jwStep) {
    if (!FUsable) return false;
    FChangedSinceSave = true;
    return AppendStep(FItems.back());
  }
  // The steps file the send's save made: its name is on the disk, a flush
  // of its bytes puts the line there. Else (it could not be made, or a
  // save dropped it since, or the line could not be flushed) the journal
  // is saved.
  if (AWrite == TJournalWrite::jwMark && FUsable && FStepsNamed) {
    FChangedSinceSave = true;
    if (AppendStep(FItems.back(), true)) return true;
  }
  return Save(AWrite == TJournalWrite::jwOrdered || AWrite == TJournalWrite::jwSend ? AWrite
                                                                                     : TJournalWrite::jwDurable);
}

bool TSentReceiptsJournal::SaveLaterChanges() { return !FChangedSinceSave || Save(); }

void TSentReceiptsJournal::Remove(const QString& AKey) {
  const int index = IndexOfKey(AKey);
  if (index < 0) return;
  FItems.erase(FItems.begin() + index);
  Save();
}

QByteArray TSentReceiptsJournal::SerializeLine(const TSentReceipt& AItem) {
  QByteArray out;
  out += SentReceiptStateWord(AItem.State).toUtf8();
  out += '\t';
  out += AItem.Key.toUtf8();
  out += '\t';
  out += AItem.Stamp.toUtf8();
  out += '\t';
  out += AItem.FileName.toUtf8();
  const QString data = FormatSentReceiptData(AItem.Data);
  if (!data.isEmpty()) {
    out += '\t';
    out += data.toUtf8();
  }
  out += "\r\n";
  return out;
}

QByteArray TSentReceiptsJournal::Serialize(const std::vector<TSentReceipt>& AItems) {
  QByteArray out("\xEF\xBB\xBF");
  for (const TSentReceipt& item : AItems) out += SerializeLine(item);
  return out;
}

bool TSentReceiptsJournal::Save(TJournalWrite AWrite) {
  // Never write over a journal whose content could not be read.
  if (!FUsable) return false;
  const QFileInfo file(FPath);
  const QByteArray folder = QFile::encodeName(file.absolutePath());
  const QByteArray temporary = QFile::encodeName(file.fileName() + QStringLiteral(".tmp"));
  QString notice;
  const bool send = AWrite == TJournalWrite::jwSend;
  const platform::TFreshWrite write = WriteThroughFreshFile(
      folder, temporary, QFile::encodeName(file.fileName()), Serialize(FItems), 0644,
      AWrite == TJournalWrite::jwOrdered || send ? platform::fwDurableFile : platform::fwDurable, &notice);
  if (!notice.isEmpty() && FNotice) FNotice(notice);
  if (!write.Ok()) return false;
  FChangedSinceSave = false;
  // The journal holds every mark now. The removal reaches the disk with
  // the next flush of the folder (a send's own save flushes it before its
  // first frame): a line of a send before it is never read with that one.
  DropSteps();
  if (!send) return true;
  // A send: the file of its attempt's marks made afresh, its name flushed
  // with the journal's, so that each mark that must be on the disk before
  // a frame costs one flush of its own.
  const bool made = MakeSteps();
  if (!platform::SyncFolder(folder.toStdString())) return false;
  FStepsNamed = made;
  return true;
}

int TSentReceiptsJournal::IndexOfKey(const QString& AKey) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Key == AKey) return static_cast<int>(i);
  return -1;
}
