// The SSE2 kernel of the keyword passes: 16 bytes a compare, four compares a window. On 32-bit
// x86 this file alone is compiled for SSE2, and its code runs only on processors that have it
// (keyword_scan.cpp asks the processor first).
#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include "dict/KeywordPasses.h"

namespace {

struct Sse2Kernel {
  static RARO_SCAN_INLINE __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

  static RARO_SCAN_INLINE uint64_t Bits(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    const uint32_t low = static_cast<uint32_t>(_mm_movemask_epi8(m0)) |
                         static_cast<uint32_t>(_mm_movemask_epi8(m1)) << 16;
    const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(m2)) |
                          static_cast<uint32_t>(_mm_movemask_epi8(m3)) << 16;
    return static_cast<uint64_t>(high) << 32 | low;
  }

  static RARO_SCAN_INLINE bool HasZero(const char* p) {
    const __m128i low = _mm_min_epu8(_mm_min_epu8(Load(p), Load(p + 16)),
                                     _mm_min_epu8(Load(p + 32), Load(p + 48)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(low, _mm_setzero_si128())) != 0;
  }

  template <size_t kGap>
  static RARO_SCAN_INLINE uint64_t Pair(const char* p, char a, char b) {
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i m0 = _mm_and_si128(_mm_cmpeq_epi8(Load(p), va), _mm_cmpeq_epi8(Load(p + kGap), vb));
    const __m128i m1 =
        _mm_and_si128(_mm_cmpeq_epi8(Load(p + 16), va), _mm_cmpeq_epi8(Load(p + 16 + kGap), vb));
    const __m128i m2 =
        _mm_and_si128(_mm_cmpeq_epi8(Load(p + 32), va), _mm_cmpeq_epi8(Load(p + 32 + kGap), vb));
    const __m128i m3 =
        _mm_and_si128(_mm_cmpeq_epi8(Load(p + 48), va), _mm_cmpeq_epi8(Load(p + 48 + kGap), vb));
    return Bits(m0, m1, m2, m3);
  }

  // Whole 64-byte lines of `to` by stores that skip the cache, the part lines at either end by
  // memcpy (a store past the cache into part of a line would cost a read of the line).
  static void Copy(char* to, const char* from, size_t n) {
    const size_t head = (64 - reinterpret_cast<uintptr_t>(to) % 64) % 64;
    if (n < head + 64) return static_cast<void>(memcpy(to, from, n));
    memcpy(to, from, head);
    size_t i = head;
    for (; i + 64 <= n; i += 64) {
      const __m128i a = Load(from + i), b = Load(from + i + 16);
      const __m128i c = Load(from + i + 32), d = Load(from + i + 48);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
    memcpy(to + i, from + i, n - i);
  }

  // Orders the stores that skipped the cache before every later store, for other threads.
  static void EndCopies() { _mm_sfence(); }
};

}  // namespace

KeywordPasses Sse2Passes() { return PassesWith<Sse2Kernel>(); }

#endif
