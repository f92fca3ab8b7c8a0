// The keyword passes' portable kernel, and the choice of kernel by processor.
#include "dict/KeywordScan.h"

#include "dict/CompilerHints.h"
#include "dict/KeywordPasses.h"

#ifdef RARO_X86
#if defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace {

// One byte at a time: for processors without SSE2.
struct PortableKernel {
  static RARO_SCAN_INLINE bool HasZero(const char* p) {
    for (size_t j = 0; j < keyword_passes::kWindow; ++j) {
      if (p[j] == '\0') return true;
    }
    return false;
  }

  template <size_t kGap>
  static RARO_SCAN_INLINE uint64_t Pair(const char* p, char a, char b) {
    uint64_t bits = 0;
    for (size_t j = 0; j < keyword_passes::kWindow; ++j) {
      bits |= static_cast<uint64_t>(p[j] == a && p[j + kGap] == b) << j;
    }
    return bits;
  }

  static void Copy(char* to, const char* from, size_t n) { memcpy(to, from, n); }
  static void EndCopies() {}
};

#ifdef RARO_X86

// The feature bits the AVX2 kernel needs (cpuid leaf 1: ecx; leaf 7: ebx) and the register
// state the system must save for it (XCR0: SSE and AVX).
constexpr unsigned kOsxsaveBit = 1u << 27;
constexpr unsigned kAvxBit = 1u << 28;
constexpr unsigned kAvx2Bit = 1u << 5;
constexpr unsigned kSseAndAvxState = 0x6;

// The registers eax, ebx, ecx, edx of cpuid for `leaf` and `subleaf`; false when the processor
// has no such leaf (the registers are then untouched).
bool Cpuid(unsigned leaf, unsigned subleaf, unsigned (&r)[4]) {
#if defined(_MSC_VER) && !defined(__clang__)
  int regs[4];
  __cpuid(regs, 0);
  if (static_cast<unsigned>(regs[0]) < leaf) return false;
  __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
  for (int i = 0; i < 4; ++i) r[i] = static_cast<unsigned>(regs[i]);
  return true;
#else
  return __get_cpuid_count(leaf, subleaf, &r[0], &r[1], &r[2], &r[3]) != 0;
#endif
}

// The low half of extended control register 0: what the system saves on a thread switch.
unsigned Xcr0Low() {
#if defined(_MSC_VER) && !defined(__clang__)
  return static_cast<unsigned>(_xgetbv(0));
#else
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  return xcr0_low;
#endif
}

bool ProcessorHasSse2() {
#if defined(__x86_64__) || defined(_M_X64)
  return true;
#else
  constexpr unsigned kSse2Bit = 1u << 26;  // cpuid leaf 1, edx
  unsigned r[4] = {};
  return Cpuid(1, 0, r) && (r[3] & kSse2Bit) != 0;
#endif
}

// The AVX2 kernel needs AVX2 from the processor and the system's saving of the 256-bit
// registers.
bool ProcessorHasAvx2() {
  unsigned r[4] = {};
  if (!Cpuid(1, 0, r) || (r[2] & kOsxsaveBit) == 0 || (r[2] & kAvxBit) == 0) return false;
  if ((Xcr0Low() & kSseAndAvxState) != kSseAndAvxState) return false;
  return Cpuid(7, 0, r) && (r[1] & kAvx2Bit) != 0;
}

#else

bool ProcessorHasSse2() { return false; }
bool ProcessorHasAvx2() { return false; }

#endif

}  // namespace

bool ScanKernelRuns(ScanKernel kernel) {
  static const bool sse2 = ProcessorHasSse2();
  static const bool avx2 = ProcessorHasAvx2();
  switch (kernel) {
    case ScanKernel::kPortable:
      return true;
    case ScanKernel::kSse2:
      return sse2;
    case ScanKernel::kAvx2:
      return avx2;
  }
  return false;
}

ScanKernel FastestScanKernel() {
  static const ScanKernel fastest = ScanKernelRuns(ScanKernel::kAvx2)   ? ScanKernel::kAvx2
                                    : ScanKernelRuns(ScanKernel::kSse2) ? ScanKernel::kSse2
                                                                        : ScanKernel::kPortable;
  return fastest;
}

const char* ScanKernelName(ScanKernel kernel) {
  switch (kernel) {
    case ScanKernel::kAvx2:
      return "AVX2";
    case ScanKernel::kSse2:
      return "SSE2";
    case ScanKernel::kPortable:
      break;
  }
  return "portable";
}

namespace {

KeywordPasses Passes(ScanKernel kernel) {
#ifdef RARO_X86
  if (kernel == ScanKernel::kAvx2) return Avx2Passes();
  if (kernel == ScanKernel::kSse2) return Sse2Passes();
#endif
  (void)kernel;
  return PassesWith<PortableKernel>();
}

}  // namespace

TextExtent MeasureText(const char* text, size_t limit, ScanKernel kernel) {
  return Passes(kernel).measure(text, limit);
}

int64_t CutTextBlocks(char* text, size_t length, size_t readable, TextCopy copy,
                      DictEntry* table, uint32_t slots, ScanKernel kernel) {
  return Passes(kernel).cut(text, length, readable, copy, table, slots);
}

int64_t CutTextBlocksObserved(char* text, size_t length, size_t readable, TextCopy copy,
                              DictEntry* table, uint32_t slots, ScanKernel kernel,
                              TextLoadObserver* observer) {
  if (observer == nullptr) return CutTextBlocks(text, length, readable, copy, table, slots, kernel);
  return Passes(kernel).cut_observed(text, length, readable, copy, table, slots, observer);
}
