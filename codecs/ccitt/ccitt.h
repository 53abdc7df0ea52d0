// ITU-T T.4 / T.6 fax coders: modified Huffman, Group 3 one- and
// two-dimensional and Group 4, row by row over one strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

class TStream;

// Decodes the rows of one strip. Rows are packed 8 pixels a byte, first pixel
// in the most significant bit; decoded rows have 1 for white and 0 for black.
class TCcittDecoder {
public:
    // |fillOrder| 1 reads each byte from the most significant bit, 2 from
    // the least significant.
    TCcittDecoder(const uint8_t* data, size_t size, int32_t width, int fillOrder);

    // One modified Huffman row (TIFF compression 2): starts on a byte.
    bool DecodeMhRow(uint8_t* row);
    // One Group 3 one-dimensional row (end-of-line codes optional).
    bool DecodeG3Row(uint8_t* row);
    // One row of two-dimensional data: Group 3 with end-of-line codes and tag
    // bits when |group3|, else Group 4.
    bool DecodeG32dRow(uint8_t* row, bool group3);

    // Each call returns false when the row could not be decoded completely
    // (bad code or data ran out); the row is then partly white. After a bad
    // Group 3 row the decoder continues at the next end-of-line code.
    bool Exhausted() const;
    size_t BitPosition() const { return bitPos_; }

private:
    uint32_t Peek(int n);
    void Consume(int n) { bitPos_ += size_t(n); }
    bool SkipEol();
    bool SyncToEol();
    int ReadRun(bool black);
    bool Decode1d(std::vector<int32_t>& changes);
    bool Decode2d(std::vector<int32_t>& changes);
    void Finish(uint8_t* row, std::vector<int32_t>& changes, bool ok);

    const uint8_t* data_;
    size_t size_;
    size_t bitPos_ = 0;
    size_t bitEnd_;
    int32_t width_;
    bool reverse_;
    std::vector<int32_t> ref_;
    std::vector<int32_t> cur_;
};

// Codes rows (0 white, 1 black, packed as above) into a stream.
class TCcittEncoder {
public:
    TCcittEncoder(TStream& stream, int32_t width);

    // One modified Huffman row, padded to a byte.
    bool EncodeMhRow(const uint8_t* row);
    // Group 3 one-dimensional: an end-of-line code, then the row.
    bool EncodeG3Row(const uint8_t* row);
    // Group 3 two-dimensional: end-of-line, tag bit (1 for the first row,
    // coded one-dimensionally; 0 later, coded against the previous row).
    // A null row writes the final end-of-line and the last byte.
    bool EncodeG32dRow(const uint8_t* row);
    // Group 4: every row against the previous one; a null row writes the end
    // of facsimile block and the last byte.
    bool EncodeG4Row(const uint8_t* row);
    // Writes the last partly filled byte (Group 3 one-dimensional).
    bool Flush();

private:
    void Put(uint32_t code, int bits);
    void PutRun(int32_t run, bool black);
    void Code1d(const std::vector<int32_t>& changes);
    void Code2d(const std::vector<int32_t>& changes);
    void Changes(const uint8_t* row, std::vector<int32_t>& out) const;
    bool Drain();
    bool PadAndFlush();

    TStream& stream_;
    int32_t width_;
    uint32_t acc_ = 0;
    int accBits_ = 0;
    bool first_ = true;
    std::vector<uint8_t> out_;
    std::vector<int32_t> ref_;
    std::vector<int32_t> cur_;
};

// Finds the colour changes of a packed row (1 = the set colour) and appends
// their positions to |out|, ending with width sentinels.
void RowChanges(const uint8_t* row, int32_t width, bool inverted, std::vector<int32_t>& out);

} // namespace vt
