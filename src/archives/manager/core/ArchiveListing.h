#pragma once
// Filling the archive manager's list from the lister.

#include <functional>

namespace tarnwick::archives {

class TDarOZ;
class TArchiveListModel;

struct TListingEvents {
  std::function<void(int rowsSoFar, int total)> FileRead;
};

// Lists lister.ArchiveFile into `model`, replacing its rows. Installs the lister's OnActivate
// (counts the entries), OnRead (collects rows, appended in batches) and OnReadFile; OnError,
// OnReadBegin, OnReadEnd and OnDeactivate stay the caller's. False when ReadArchive failed.
bool ListArchive(TDarOZ &lister, TArchiveListModel &model, const TListingEvents &events = {});

} // namespace tarnwick::archives
