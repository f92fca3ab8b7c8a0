// The AVX2 kernel of the keyword passes: 32 bytes a compare, two compares a window. This file
// alone is compiled for AVX2, and its code runs only on processors (and systems) that have it
// (keyword_scan.cpp asks first).
#include "dict/CompilerHints.h"

#ifdef RARO_X86

#include <immintrin.h>

#include "dict/KeywordPasses.h"

namespace {

struct Avx2Kernel {
  static RARO_SCAN_INLINE __m256i Load(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }

  static RARO_SCAN_INLINE bool HasZero(const char* p) {
    const __m256i low = _mm256_min_epu8(Load(p), Load(p + 32));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, _mm256_setzero_si256())) != 0;
  }

  template <size_t kGap>
  static RARO_SCAN_INLINE uint64_t Pair(const char* p, char a, char b) {
    const __m256i va = _mm256_set1_epi8(a);
    const __m256i vb = _mm256_set1_epi8(b);
    const __m256i m0 =
        _mm256_and_si256(_mm256_cmpeq_epi8(Load(p), va), _mm256_cmpeq_epi8(Load(p + kGap), vb));
    const __m256i m1 = _mm256_and_si256(_mm256_cmpeq_epi8(Load(p + 32), va),
                                        _mm256_cmpeq_epi8(Load(p + 32 + kGap), vb));
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m1))) << 32 |
           static_cast<uint32_t>(_mm256_movemask_epi8(m0));
  }

  static void Copy(char* to, const char* from, size_t n) {
    keyword_passes::CopyByLines(to, from, n, [](char* line, const char* source) {
      const __m256i a = Load(source), b = Load(source + 32);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(line), a);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(line + 32), b);
    });
  }

  // Orders the stores that skipped the cache before every later store, for other threads.
  static void EndCopies() { _mm_sfence(); }
};

}  // namespace

KeywordPasses Avx2Passes() { return PassesWith<Avx2Kernel>(); }

#endif
