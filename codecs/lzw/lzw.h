// GIF and TIFF LZW coders.
#pragma once

#include "imageio/lzwdefaults.h"

namespace vt {

// Reads one GIF image data block (code size byte, sub-blocks, terminator) and
// writes the indices into |pixels| (height rows of width bytes; rows that the
// data does not reach keep their bytes). Returns false on a code-size byte
// outside 2..9 or an invalid code; the stream is then back where the block
// began. Data that ends without an end code is not an error, unless the
// stream itself ends before the sub-blocks do and the picture is not whole:
// then it returns false with the stream at its end.
bool GifLzwDecompress(TStream& stream, int32_t width, int32_t height, uint8_t* pixels, bool interlaced);

// Writes one GIF image data block for the indices in |pixels| (each below
// 2^codeSize) with a hashed string table.
bool GifLzwCompress(TStream& stream, int32_t height, int32_t width, int32_t codeSize, const uint8_t* pixels,
                    bool interlaced);

// Returns the next |rowLength| decoded bytes of a TIFF LZW strip held in
// |data|; the state in |*state| is created on the first call of a strip. A
// null |data| frees the state. Returns null on corrupt data or when the
// strip ends before the row is complete. Reads both the current (MSB first,
// early change) and the old LSB-first variant.
const uint8_t* TiffLzwDecompress(const uint8_t* data, size_t dataLength, int32_t rowLength, void** state);

// Codes one row of a TIFF LZW strip into |stream| (strings run on across
// rows); a null |row| finishes the strip and frees |*state|.
bool TiffLzwCompress(const uint8_t* row, int32_t rowLength, TStream& stream, void** state);

// Installs the GIF and TIFF LZW coders as the process-wide defaults (and
// brings the GIF entry of the format table up to date).
void InstallDefaultCoders();

} // namespace vt
