// The keyword passes' portable kernel, and the choice of kernel by processor.
#include "dict/KeywordScan.h"

#include "dict/KeywordPasses.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define RARO_X86_KERNELS 1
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

#ifdef RARO_X86_KERNELS

bool ProcessorHasSse2() {
#if defined(__x86_64__)
  return true;
#else
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
#endif
}

// The AVX2 kernel needs AVX2 from the processor and the system's saving of the 256-bit
// registers.
bool ProcessorHasAvx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 ||
      (ecx & bit_AVX) == 0) {
    return false;
  }
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  constexpr unsigned kSseAndAvxState = 0x6;
  if ((xcr0_low & kSseAndAvxState) != kSseAndAvxState) return false;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0;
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
#ifdef RARO_X86_KERNELS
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
