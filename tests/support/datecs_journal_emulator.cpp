#include "tests/support/datecs_journal_emulator.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace testsupport {

namespace {

const QString kNoRecord = QStringLiteral("-100001");
const QString kEndOfData = QStringLiteral("-100003");

QDateTime JournalDate(const QString& text) {
  QDateTime value = QDateTime::fromString(text.trimmed(), QStringLiteral("dd-MM-yy hh:mm:ss"));
  if (value.isValid() && value.date().year() < 2000) value = value.addYears(100);
  return value;
}

}  // namespace

QStringList DatecsJournalDocument::deviceLines() const {
  QStringList out = lines;
  for (const int i : tdLines) {
    if (i >= 0 && i < out.size()) out[i] += QStringLiteral(" TD:%1").arg(number, 8, 10, QLatin1Char('0'));
  }
  return out;
}

DatecsJournalDocument& DatecsJournal::add(int number, int type, int z, int record, const QString& date,
                                          QStringList lines) {
  DatecsJournalDocument d;
  d.number = number;
  d.type = type;
  d.z = z;
  d.record = record;
  d.date = date;
  d.lines = std::move(lines);
  documents.push_back(std::move(d));
  return documents.back();
}

const DatecsJournalDocument* DatecsJournal::find(int number, int type) const {
  for (const DatecsJournalDocument& d : documents) {
    bool match = false;
    switch (type) {
      case 0:
        match = d.number == number;
        break;
      case 1:
        match = d.type == 1 && d.z * 10000 + d.record == number;
        break;
      case 2:
        match = d.type == 2 && d.z == number;
        break;
      default:
        match = d.type == type && d.number == number;
        break;
    }
    if (match) return d.refusedAlone ? nullptr : &d;
  }
  return nullptr;
}

DatecsReply DatecsJournal::search(const QStringList& params) const {
  const QDateTime start = JournalDate(params.value(0));
  const QDateTime stop = JournalDate(params.value(1));
  const int type = params.value(2).trimmed().toInt();
  if (type == 5 && refuseCashSearch) return DatecsReply::Error(QStringLiteral("-112103"));
  QStringList fields{params.value(0), params.value(1)};
  if (leadingZero) fields.prepend(QStringLiteral("0"));
  if (const auto it = searchOverride.find(type); it != searchOverride.end()) {
    for (const QString& v : it->second) fields.append(v);
    return DatecsReply::Ok(fields);
  }
  std::vector<const DatecsJournalDocument*> found;
  for (const DatecsJournalDocument& d : documents) {
    const QDateTime when = JournalDate(d.date);
    if (d.type == type && when.isValid() && when >= start && when <= stop) found.push_back(&d);
  }
  if (found.empty()) return DatecsReply::Error(emptySearchError);
  std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->number < b->number; });
  const DatecsJournalDocument& first = *found.front();
  const DatecsJournalDocument& last = *found.back();
  std::array<int, 4> range{};
  if (type == 1)
    range = {first.z, first.record, last.z, last.record};
  else if (type == 2)
    range = {first.z, first.z, last.z, last.z};
  else
    range = {first.z, first.number, last.z, last.number};
  for (const int v : range) fields.append(QString::number(v));
  return DatecsReply::Ok(fields);
}

DatecsReply DatecsJournal::answer(int cmd, const QStringList& params) {
  ++commands;
  if (cmd == 124) return search(params);
  if (cmd != 125) return DatecsReply::Error(QStringLiteral("-100002"));
  const QString option = params.value(0).trimmed();
  const int number = params.value(1).trimmed().toInt();
  const int type = params.value(2).trimmed().toInt();

  if (option == QLatin1String("0")) {
    selectedNumber_ = -1;
    selectedType_ = -1;
    selectedLines_.clear();
    cursor_ = 0;
    endless_ = false;
    QStringList fields;
    if (type == 20) {
      if (const auto it = dumpOverride.find(number); it != dumpOverride.end()) {
        fields = {QString::number(it->second.first)};
        selectedLines_ = it->second.second;
      } else {
        int firstDoc = std::numeric_limits<int>::max();
        std::vector<const DatecsJournalDocument*> docs;
        for (const DatecsJournalDocument& d : documents)
          if (d.z == number) docs.push_back(&d);
        if (docs.empty() && !endlessDumps.count(number)) return DatecsReply::Error(kNoRecord);
        std::sort(docs.begin(), docs.end(), [](auto* a, auto* b) { return a->number < b->number; });
        for (const DatecsJournalDocument* d : docs) {
          firstDoc = std::min(firstDoc, d->number);
          selectedLines_ += d->deviceLines();
        }
        fields = {QString::number(docs.empty() ? 1 : firstDoc)};
      }
      endless_ = endlessDumps.count(number) > 0;
    } else {
      const DatecsJournalDocument* d = find(number, type);
      if (!d) return DatecsReply::Error(kNoRecord);
      fields = {QString::number(d->number), QString::number(d->z), QString::number(d->record), d->date,
                QString::number(d->type), QString::number(d->z)};
      selectedLines_ = d->deviceLines();
      endless_ = endlessDocuments.count(d->number) > 0;
    }
    selectedNumber_ = number;
    selectedType_ = type;
    if (leadingZero) {
      fields.prepend(QStringLiteral("0"));
      while (fields.size() < 7) fields.append(QString());
    }
    return DatecsReply::Ok(fields);
  }
  if (option == QLatin1String("1")) {
    if (number != selectedNumber_ || type != selectedType_) return DatecsReply::Error(kNoRecord);
    if (endless_) return DatecsReply::Ok({QStringLiteral("more %1").arg(++cursor_)});
    if (cursor_ >= selectedLines_.size()) return DatecsReply::Error(kEndOfData);
    const QString line = selectedLines_.at(cursor_++);
    return leadingZero ? DatecsReply::Ok({QStringLiteral("0"), line}) : DatecsReply::Ok({line});
  }
  if (option == QLatin1String("3")) {
    if (!find(number, type)) return DatecsReply::Error(kNoRecord);
    printed.emplace_back(number, type);
    return DatecsReply::Ok();
  }
  return DatecsReply::Error(QStringLiteral("-111001"));
}

void DatecsJournal::install(DatecsDevice& device) {
  for (const int cmd : {124, 125})
    device.setHandler(cmd, [this, cmd](const DatecsFrame& frame, DatecsDeviceState&) {
      return answer(cmd, frame.params);
    });
}

}  // namespace testsupport
