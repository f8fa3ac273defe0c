#include "explorer/core/PreviewDispatch.h"

namespace tarnwick::explorer {

// Each test can refuse on its own. Example: maxPreview 3 with 3 windows open refuses, while
// maxPreview 0 never refuses on the window count. SkipPreview refuses only files strictly larger
// than skipPreviewBytes.
bool ShouldPreview(const TPreviewGate &gate, qint64 fileSize) {
  if (gate.noPreview)
    return false;
  if (gate.skipPreview && fileSize > gate.skipPreviewBytes)
    return false;
  return !(gate.maxPreview > 0 && gate.openWindows >= gate.maxPreview);
}

// Any category value not listed in the switch falls through to false.
bool PreviewSwitchOn(TPreviewCategory category, const settings::TPreviewState &s) {
  switch (category) {
  case pcImage: return s.Image;
  case pcInternet: return s.Internet;
  case pcWord:
  case pcDocument: return s.Document;
  case pcMultimedia: return s.Multimedia;
  case pcSpreadsheet: return s.SpreadSheet;
  case pcHex: return s.Hex;
  case pcArchive: return s.Zip;
  case pcSourceCode: return s.SourceCode;
  }
  return false;
}

// A null `built` sends every category to pcHex.
TPreviewCategory OpenerCategory(TPreviewCategory category, bool (*built)(TPreviewCategory)) {
  return built && built(category) ? category : pcHex;
}

} // namespace tarnwick::explorer
