/*
 * Fills the archive list model by running the lister's ReadArchive with temporary callbacks.
 * ListArchive saves four of the lister's handlers and installs its own, then restores them once
 * reading ends. OnActivate counts the entries first so that progress can show a total. OnRead
 * turns each entry into a row and hands rows to the model in batches, and OnReadFile reports
 * progress. The model is cleared before reading, so afterwards it holds only this archive's rows.
 */
#include "archives/manager/core/ArchiveListing.h"

#include "archives/engine/ZipCommon.h"
#include "archives/manager/core/ArchiveListModel.h"

namespace tarnwick::archives {

namespace {

// Rows gathered before one AppendRows call, so the model gets one insertion per batch and not one
// per entry.
constexpr int kBatchRows = 2048;

// The number of entries, read with the caller's events switched off (OnActivate, which runs
// this, stays: it is the function running and guards against being re-entered itself).
int CountQuietly(TDarOZ &lister) {
  // The handlers are swapped out with std::exchange and put back afterwards, so the read inside
  // CountEntries does not reach the caller's progress, error or end events.
  const auto deactivate = std::exchange(lister.OnDeactivate, nullptr);
  const auto begin = std::exchange(lister.OnReadBegin, nullptr);
  const auto end = std::exchange(lister.OnReadEnd, nullptr);
  const auto elapsed = std::exchange(lister.OnElapsedTime, nullptr);
  const auto error = std::exchange(lister.OnError, nullptr);
  const auto corrupt = std::exchange(lister.OnCorruptZipHeader, nullptr);
  QStringList names;
  lister.CountEntries(names);
  lister.OnDeactivate = deactivate;
  lister.OnReadBegin = begin;
  lister.OnReadEnd = end;
  lister.OnElapsedTime = elapsed;
  lister.OnError = error;
  lister.OnCorruptZipHeader = corrupt;
  return int(names.size());
}

} // namespace

bool ListArchive(TDarOZ &lister, TArchiveListModel &model, const TListingEvents &events) {
  const auto callerActivate = lister.OnActivate;
  const auto callerRead = lister.OnRead;
  const auto callerReadFile = lister.OnReadFile;
  const auto callerReadEnd = lister.OnReadEnd;

  model.Clear();
  int total = 0, rowsSoFar = 0;
  QVector<TArchiveRow> batch;
  const auto flush = [&] {
    model.AppendRows(std::move(batch));
    batch = {};
  };

  bool counting = false;
  lister.OnActivate = [&](TZipCommon &c) {
    if (counting)
      return;
    counting = true;
    total = CountQuietly(lister);
    counting = false;
    if (callerActivate)
      callerActivate(c);
  };
  lister.OnRead = [&](TDarOZ &l, int64_t, int) {
    // A full batch is reserved on its first row; flush leaves batch empty, so the next row
    // reserves again.
    if (batch.isEmpty())
      batch.reserve(kBatchRows);
    batch.push_back(RowFromEntry(l.Entry(), l.ArcType));
    if (batch.size() >= kBatchRows)
      flush();
  };
  lister.OnReadFile = [&](TDarOZ &, const QString &) {
    ++rowsSoFar;
    if (events.FileRead)
      events.FileRead(rowsSoFar, total);
  };
  lister.OnReadEnd = [&](TDarOZ &l) {
    // Flushes here so the rows reach the model before the caller's end handler runs; the flush
    // after ReadArchive picks up rows left over when a read stops without this event.
    flush();
    if (callerReadEnd)
      callerReadEnd(l);
  };

  const bool ok = lister.ReadArchive();
  flush();
  // The installed lambdas capture this function's locals by reference, so all four must be
  // replaced before returning.
  lister.OnActivate = callerActivate;
  lister.OnRead = callerRead;
  lister.OnReadFile = callerReadFile;
  lister.OnReadEnd = callerReadEnd;
  return ok;
}

} // namespace tarnwick::archives
