// Routine types of the LZW coders and the process-wide defaults that every
// new parameter record receives. The coders themselves live in codecs/lzw.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt {

class TStream;

// Reads one GIF image data block (code size byte, sub-blocks, terminator)
// and writes palette indices into |pixels| (height rows of width bytes).
// Returns false on corrupt data; rows decoded so far stay in |pixels|.
using TGifLzwDecompressProc = bool (*)(TStream& stream, int32_t width, int32_t height,
                                       uint8_t* pixels, bool interlaced);
// Writes one GIF image data block for the indices in |pixels|.
using TGifLzwCompressProc = bool (*)(TStream& stream, int32_t height, int32_t width,
                                     int32_t codeSize, const uint8_t* pixels, bool interlaced);
// Decodes the next row (|rowLength| bytes) of a TIFF LZW strip. |state| is
// the coder's own; null |data| frees it. Returns null on error or end of data.
using TTiffLzwDecompressProc = const uint8_t* (*)(const uint8_t* data, size_t dataLength,
                                                   int32_t rowLength, void** state);
// Codes one row into |stream|; null |row| finishes the strip and frees |state|.
using TTiffLzwCompressProc = bool (*)(const uint8_t* row, int32_t rowLength, TStream& stream,
                                      void** state);

extern TGifLzwDecompressProc DefGifLzwDecompress;
extern TGifLzwCompressProc DefGifLzwCompress;
extern TTiffLzwDecompressProc DefTiffLzwDecompress;
extern TTiffLzwCompressProc DefTiffLzwCompress;

} // namespace vt
