// The cut's shortcuts for the layout the writer makes (ENG start behind an 8-digit number and
// CR LF, each start keyword right behind the end keyword before it) against texts that look
// almost like it, with every kernel this processor runs, in buffers of the exact size.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dict/KeywordScan.h"
#include "dict/TextKeywords.h"
#include "raro_rev/VPHStringDict.h"

namespace {

// eng, chi, remark.
using Texts = std::array<std::string, 3>;

// A block as the writer makes it, with `number` behind the marker and `between` behind each end
// keyword (nothing, as written).
std::string Block(const std::string& number, const Texts& t, const std::string& between = "") {
  return std::string(kTXTMarker) + number + "\r\n" + kTXTEngStart + t[0] + "\r\n" + kTXTEngEnd +
         between + kTXTChiStart + t[1] + "\r\n" + kTXTChiEnd + between + kTXTRemarkStart + t[2] +
         "\r\n" + kTXTRemarkEnd + between;
}

struct Cut {
  int64_t result;
  std::vector<Texts> entries;
};

// Cuts `text` as a load does: in a pool of exactly its size and the 4 bytes behind it (CR LF NUL
// NUL), with a table of as many slots as it has markers.
Cut CutText(const std::string& text, size_t slots, ScanKernel kernel) {
  std::unique_ptr<char[]> pool(new char[text.size() + 4]);
  memcpy(pool.get(), text.data(), text.size());
  memcpy(pool.get() + text.size(), "\r\n\0\0", 4);
  std::vector<DictEntry> table(slots);
  Cut cut{CutTextBlocks(pool.get(), text.size() + 2, text.size() + 4, TextCopy{nullptr, 0, 0},
                        table.data(), static_cast<uint32_t>(slots), kernel),
          {}};
  for (int64_t i = 0; i < cut.result; ++i) {
    const DictEntry& e = table[static_cast<size_t>(i)];
    cut.entries.push_back({std::string(e.eng, e.eng_len), std::string(e.chi, e.chi_len),
                           std::string(e.remark, e.remark_len)});
  }
  return cut;
}

TEST(KeywordLayout, TextsNearTheWritersLayoutCutAsTheFormatSays) {
  const Texts a{"abc", "\xB0\xA1", "r"};
  const Texts b{"de", "d_x", ""};
  struct Row {
    const char* what;
    std::string text;
    size_t slots;
    int64_t result;
    std::vector<Texts> entries;
  } const rows[] = {
      {"as written", "h" + Block("00000000", a) + Block("00000001", b), 2, 2, {a, b}},
      {"a 'd' in the number", "h" + Block("0000d000", a) + Block("d0000000", b), 2, 2, {a, b}},
      {"nine digits", "h" + Block("000000000", a) + Block("1", b), 2, 2, {a, b}},
      {"no number", "h" + Block("", a) + Block("12345678", b), 2, 2, {a, b}},
      {"ten bytes other than a number and CR LF in front of ENG start",
       "h" + std::string(kTXTMarker) + "12345678xx" + kTXTEngStart + "x\r\n" + kTXTEngEnd +
           kTXTChiStart + "c\r\n" + kTXTChiEnd + kTXTRemarkStart + "r\r\n" + kTXTRemarkEnd,
       1, 1, {{"x", "c", "r"}}},
      {"bytes between the keywords of each pair",
       "h" + Block("00000000", a, "zz") + Block("00000001", b, "\r\n"), 2, 2, {a, b}},
      {"a marker at the end of the text", "h" + Block("00000000", a) + "\r\ndurmo_res_No.0", 2, -1,
       {}},
      {"a marker and its number at the end", "h" + Block("00000000", a) + "\r\ndurmo_res_No.00000001",
       2, -1, {}},
      {"a marker, its number and CR LF at the end",
       "h" + Block("00000000", a) + "\r\ndurmo_res_No.00000001\r\ndurmo_res_ENG_Sta", 2, -1, {}},
  };
  std::vector<ScanKernel> kernels;
  for (ScanKernel k : {ScanKernel::kPortable, ScanKernel::kSse2, ScanKernel::kAvx2}) {
    if (ScanKernelRuns(k)) kernels.push_back(k);
  }
  for (ScanKernel kernel : kernels) {
    SCOPED_TRACE(ScanKernelName(kernel));
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      const Cut cut = CutText(row.text, row.slots, kernel);
      EXPECT_EQ(cut.result, row.result);
      if (row.result >= 0) {
        EXPECT_EQ(cut.entries, row.entries);
      }
    }
  }
}

}  // namespace
