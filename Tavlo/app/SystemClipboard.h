#pragma once
// The system clipboard for copied cells: plain text for other programs and
// the private cell clip type for Tavlo windows, through QClipboard.

#include "Tavlo/view/CellClipboard.h"

namespace tavlo {

class SystemClipboard final : public Clipboard {
 public:
  ClipboardContents contents() const override;
  void write(const ClipboardContents& contents) override;
};

}  // namespace tavlo
