#pragma once
// Forward search in the hex editor's byte store.

#include <QByteArray>

#include <functional>

namespace tarnwick::previews {

class THexStore;

// The index of the first occurrence of `pattern` that lies wholly within [start, last]
// (last cut to the store's end), or -1. With `ignoreCase` ASCII letters match either case.
// `pattern` is never changed. `keepGoing`, when given, is asked between blocks; false stops
// the search (-1).
qint64 FindBytes(const THexStore &store, const QByteArray &pattern, bool ignoreCase, qint64 start, qint64 last,
                 const std::function<bool()> &keepGoing = {});

} // namespace tarnwick::previews
