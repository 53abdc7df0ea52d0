// The application's clipboard behind the editor's ClipboardPort.
#pragma once

#include "clipboardport.h"

namespace vt::editor {

class SystemClipboard : public ClipboardPort {
public:
    bool HasImage() const override;
    bool Image(TImageBitmap& out) const override;
    void SetImage(const TImageBitmap& image) override;
};

} // namespace vt::editor
