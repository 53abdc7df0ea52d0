// Loading and storing little- and big-endian integers at a byte pointer.
// The one set of byte helpers for every codec: callers check bounds first,
// or go through TByteReader, which does.
#pragma once

#include <cstdint>

namespace vt {

inline uint16_t LoadU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint16_t LoadU16BE(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t LoadU32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t LoadU32BE(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t LoadU64LE(const uint8_t* p) { return uint64_t(LoadU32LE(p)) | (uint64_t(LoadU32LE(p + 4)) << 32); }
inline uint64_t LoadU64BE(const uint8_t* p) { return (uint64_t(LoadU32BE(p)) << 32) | uint64_t(LoadU32BE(p + 4)); }

inline uint16_t LoadU16(const uint8_t* p, bool bigEndian) { return bigEndian ? LoadU16BE(p) : LoadU16LE(p); }
inline uint32_t LoadU32(const uint8_t* p, bool bigEndian) { return bigEndian ? LoadU32BE(p) : LoadU32LE(p); }
inline uint64_t LoadU64(const uint8_t* p, bool bigEndian) { return bigEndian ? LoadU64BE(p) : LoadU64LE(p); }

inline void StoreU16LE(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void StoreU16BE(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void StoreU32LE(uint8_t* p, uint32_t v)
{
    StoreU16LE(p, uint16_t(v));
    StoreU16LE(p + 2, uint16_t(v >> 16));
}
inline void StoreU32BE(uint8_t* p, uint32_t v)
{
    StoreU16BE(p, uint16_t(v >> 16));
    StoreU16BE(p + 2, uint16_t(v));
}

} // namespace vt
