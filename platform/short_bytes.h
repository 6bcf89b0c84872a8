#pragma once
// Copying and searching the short byte runs of memo lines, a few dozen bytes
// each, inline. For runs that short a call of the C library's memcpy or
// memchr costs several times the work itself, once for every line read,
// shown or written.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Copies count bytes from from to to; the two do not overlap.
inline void copy_short(char* to, const char* from, std::size_t count) {
#if defined(__SSE2__)
  if (count >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    // The rest as the last sixteen bytes, partly copied again.
    if (i < count) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16)));
    }
    return;
  }
#endif
  if (count >= 8) {
    // Two words that overlap cover 8 to 15 bytes; 16 and more go word by word.
    std::size_t i = 0;
    std::uint64_t word;
    for (; i + 8 <= count; i += 8) {
      std::memcpy(&word, from + i, 8);
      std::memcpy(to + i, &word, 8);
    }
    if (i < count) {
      std::memcpy(&word, from + count - 8, 8);
      std::memcpy(to + count - 8, &word, 8);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
}

// The index of the first byte equal to value among the count bytes, or
// count when there is none. Reads the count bytes, nothing beyond.
inline std::size_t find_short(const char* bytes, std::size_t count, char value) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(value);
  for (; i + 16 <= count; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  if (i < count && count >= 16) {
    // The rest as the last sixteen bytes, less those already searched.
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - 16));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    mask >>= i - (count - 16);
    return mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) : count;
  }
#endif
  for (; i < count; ++i) {
    if (bytes[i] == value) return i;
  }
  return count;
}

// The index of the first of the count bytes at from that is below limit
// (as an unsigned byte), or count when there is none, found while copying
// to to: all bytes before that one reach to, and maybe more of the count,
// never any beyond them. One pass over the bytes instead of two.
inline std::size_t copy_to_byte_below(char* to, const char* from, std::size_t count,
                                      unsigned char limit) {
#if defined(__SSE2__)
  if (count >= 16) {
    const __m128i highest = _mm_set1_epi8(static_cast<char>(limit - 1));
    for (std::size_t i = 0;; i += 16) {
      // The last block ends at count, over bytes already searched.
      std::size_t at = i + 16 <= count ? i : count - 16;
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), block);
      auto mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, highest), block)));
      mask >>= i - at;
      if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
      if (at + 16 == count) return count;
    }
  }
#endif
  std::size_t i = 0;
  for (; i < count && static_cast<unsigned char>(from[i]) >= limit; ++i) to[i] = from[i];
  return i;
}
