// The few things the library asks of its compiler beyond C++17: inlining, a prefetch, loop
// unrolling, the lowest set bit, a big-endian word read, and which processor family it builds
// for. GCC and clang get their builtins, MSVC its intrinsics, any other compiler a plain form
// with the same results (slower, never different).
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#if defined(_M_IX86) || defined(_M_X64)
#include <xmmintrin.h>
#endif
#endif

// RARO_PLAIN_BIT_FORMS (defined before the include) gives a file the plain forms of the bit and
// prefetch helpers below, so that a test can check them on a compiler that has builtins.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(RARO_PLAIN_BIT_FORMS)
#define RARO_GNU_BUILTINS 1
#elif defined(_MSC_VER) && !defined(RARO_PLAIN_BIT_FORMS)
#define RARO_MSVC_INTRINSICS 1
#endif

// 32- or 64-bit x86, as GCC and clang or MSVC name it.
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define RARO_X86 1
#endif

// RARO_FORCE_INLINE: inlined wherever it is called (so a loop's state stays in registers);
// RARO_NOINLINE: kept out of line (a rare path that would crowd the hot loop).
#if defined(__GNUC__) || defined(__clang__)
#define RARO_FORCE_INLINE inline __attribute__((always_inline))
#define RARO_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define RARO_FORCE_INLINE __forceinline
#define RARO_NOINLINE __declspec(noinline)
#else
#define RARO_FORCE_INLINE inline
#define RARO_NOINLINE
#endif

// Unrolls the loop that follows eight times; MSVC and others choose for themselves.
#if defined(__clang__)
#define RARO_UNROLL_8 _Pragma("unroll 8")
#elif defined(__GNUC__)
#define RARO_UNROLL_8 _Pragma("GCC unroll 8")
#else
#define RARO_UNROLL_8
#endif

// The functions below are static: files built for other instruction sets (-mavx2) include them,
// and no copy of theirs may stand in for another file's at link time.

// Asks the memory for the line at `p` to be read soon. Never faults, whatever `p` is.
static RARO_FORCE_INLINE void PrefetchForRead(const void* p) {
#if defined(RARO_GNU_BUILTINS)
  __builtin_prefetch(p);
#elif defined(RARO_MSVC_INTRINSICS) && defined(RARO_X86)
  _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
  (void)p;
#endif
}

// The index of the lowest set bit of `bits`, which must not be 0.
static RARO_FORCE_INLINE unsigned LowestBit(uint32_t bits) {
#if defined(RARO_GNU_BUILTINS)
  return static_cast<unsigned>(__builtin_ctz(bits));
#elif defined(RARO_MSVC_INTRINSICS)
  unsigned long index;
  _BitScanForward(&index, static_cast<unsigned long>(bits));
  return static_cast<unsigned>(index);
#else
  unsigned index = 0;
  for (; (bits & 1) == 0; bits >>= 1) ++index;
  return index;
#endif
}

// The same for a 64-bit word.
static RARO_FORCE_INLINE unsigned LowestBit(uint64_t bits) {
#if defined(RARO_GNU_BUILTINS) && UINTPTR_MAX > 0xffffffffu
  return static_cast<unsigned>(__builtin_ctzll(bits));
#elif defined(RARO_MSVC_INTRINSICS) && (defined(_M_X64) || defined(_M_ARM64))
  unsigned long index;
  _BitScanForward64(&index, bits);
  return static_cast<unsigned>(index);
#else
  // The two halves: on a 32-bit target a 64-bit scan is a call into the compiler's runtime
  // (GCC's __ctzdi2), a 32-bit one an instruction.
  const uint32_t low = static_cast<uint32_t>(bits);
  if (low != 0) return LowestBit(low);
  return LowestBit(static_cast<uint32_t>(bits >> 32)) + 32;
#endif
}

// The eight bytes at `p` as one number, the first most significant: unsigned order of the words
// is byte order of the bytes. One load and a byte swap where the compiler has one.
static RARO_FORCE_INLINE uint64_t LoadBigEndian64(const unsigned char* p) {
#if defined(RARO_GNU_BUILTINS) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t word;
  std::memcpy(&word, p, 8);
  return __builtin_bswap64(word);
#elif defined(RARO_MSVC_INTRINSICS) && defined(RARO_X86)
  uint64_t word;
  std::memcpy(&word, p, 8);
  return _byteswap_uint64(word);
#else
  uint64_t word = 0;
  for (int k = 0; k < 8; ++k) word = word << 8 | p[k];
  return word;
#endif
}
