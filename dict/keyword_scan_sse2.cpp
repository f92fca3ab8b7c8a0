// The SSE2 kernel of the keyword passes: 16 bytes a compare, four compares a window. On 32-bit
// x86 this file alone is compiled for SSE2, and its code runs only on processors that have it
// (keyword_scan.cpp asks the processor first).
#include "dict/CompilerHints.h"

#ifdef RARO_X86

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

  static void Copy(char* to, const char* from, size_t n) {
    keyword_passes::CopyByLines(to, from, n, [](char* line, const char* source) {
      const __m128i a = Load(source), b = Load(source + 16);
      const __m128i c = Load(source + 32), d = Load(source + 48);
      _mm_stream_si128(reinterpret_cast<__m128i*>(line), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(line + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(line + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(line + 48), d);
    });
  }

  // Orders the stores that skipped the cache before every later store, for other threads.
  static void EndCopies() { _mm_sfence(); }
};

}  // namespace

KeywordPasses Sse2Passes() { return PassesWith<Sse2Kernel>(); }

#endif
