// The keyword passes' portable kernel, and the choice of kernel by processor.
#include "dict/KeywordScan.h"

#include "dict/KeywordPasses.h"

#if defined(__i386__)
#include <cpuid.h>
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
};

bool ProcessorHasSse2() {
#if defined(__x86_64__)
  return true;
#elif defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
#else
  return false;
#endif
}

}  // namespace

bool ScanKernelRuns(ScanKernel kernel) {
  static const bool sse2 = ProcessorHasSse2();
  return kernel == ScanKernel::kPortable || (kernel == ScanKernel::kSse2 && sse2);
}

ScanKernel FastestScanKernel() {
  return ScanKernelRuns(ScanKernel::kSse2) ? ScanKernel::kSse2 : ScanKernel::kPortable;
}

const char* ScanKernelName(ScanKernel kernel) {
  return kernel == ScanKernel::kSse2 ? "SSE2" : "portable";
}

TextExtent MeasureText(const char* text, size_t limit, ScanKernel kernel) {
#if defined(__x86_64__) || defined(__i386__)
  if (kernel == ScanKernel::kSse2) return MeasureTextSse2(text, limit);
#endif
  (void)kernel;
  return keyword_passes::MeasureTextWith<PortableKernel>(text, limit);
}

int64_t CutTextBlocks(char* text, size_t length, size_t readable, TextCopy copy,
                      DictEntry* table, uint32_t slots, ScanKernel kernel) {
#if defined(__x86_64__) || defined(__i386__)
  if (kernel == ScanKernel::kSse2) {
    return CutTextBlocksSse2(text, length, readable, copy, table, slots);
  }
#endif
  (void)kernel;
  return keyword_passes::CutTextBlocksWith<PortableKernel>(text, length, readable, copy, table,
                                                          slots);
}
