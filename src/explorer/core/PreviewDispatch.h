#pragma once
// The widget-free rules of preview dispatch: whether a selected file is previewed, and which
// opener a file's category goes to.

#include "explorer/core/Categories.h"
#include "settings/Settings.h"

namespace tarnwick::explorer {

struct TPreviewGate {
  bool noPreview = false;
  bool skipPreview = false;
  qint64 skipPreviewBytes = 0;
  int maxPreview = 0;  // 0: no limit
  int openWindows = 0; // preview windows open now
};

// Preview on selection: not when No Preview is checked, when SkipPreview is on and the file
// is larger than SkipPreviewBytes, or when MaxPreview > 0 and at least MaxPreview windows are
// open.
bool ShouldPreview(const TPreviewGate &gate, qint64 fileSize);

// Whether the Preview menu switch of a category is checked (Word and Document share
// " Document").
bool PreviewSwitchOn(TPreviewCategory category, const settings::TPreviewState &state);

// The category whose window shows the file: the file's own when its window exists
// (`built`), else Hex.
TPreviewCategory OpenerCategory(TPreviewCategory category, bool (*built)(TPreviewCategory));

} // namespace tarnwick::explorer
