// The clipboard as the editor's commands see it: the system clipboard in
// the program, a plain store in tests.
#pragma once

#include "codecs/imageio/bitmap.h"

namespace vt::editor {

class ClipboardPort {
public:
    virtual ~ClipboardPort() = default;
    virtual bool HasImage() const = 0;
    // False when the clipboard holds no image that can be read.
    virtual bool Image(TImageBitmap& out) const = 0;
    virtual void SetImage(const TImageBitmap& image) = 0;
};

// A clipboard that keeps one image in memory.
class MemoryClipboard : public ClipboardPort {
public:
    bool HasImage() const override { return !image_.Empty(); }
    bool Image(TImageBitmap& out) const override
    {
        if (image_.Empty())
            return false;
        out = image_;
        return true;
    }
    void SetImage(const TImageBitmap& image) override { image_ = image; }
    void Clear() { image_.Clear(); }

private:
    TImageBitmap image_;
};

} // namespace vt::editor
