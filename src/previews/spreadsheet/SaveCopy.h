#pragma once

#include <QString>

namespace tarnwick::spreadsheet {

// The name a Save As choice stands for: ".xls" added when it has no suffix.
QString WithXlsSuffix(const QString &chosen);
// Copies `source` to `target` through a temporary file renamed over it. Refuses a target
// that is the source itself. Returns an empty string or the reason of the failure.
QString CopyWorkbook(const QString &source, const QString &target);

} // namespace tarnwick::spreadsheet
