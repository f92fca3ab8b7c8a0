// The cut's shortcuts for the layout the writer makes (ENG start behind an 8-digit number and
// CR LF, each start keyword right behind the end keyword before it) against texts that look
// almost like it, with every kernel this processor runs, in buffers of the exact size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dict/KeywordScan.h"
#include "dict/VPHStringDict.h"

namespace {

struct Texts {
  std::string eng, chi, remark;
  bool operator==(const Texts& o) const {
    return eng == o.eng && chi == o.chi && remark == o.remark;
  }
};

std::ostream& operator<<(std::ostream& out, const Texts& t) {
  return out << "{" << ::testing::PrintToString(t.eng) << ", " << ::testing::PrintToString(t.chi)
             << ", " << ::testing::PrintToString(t.remark) << "}";
}

const char kEng[] = "\r\ndurmo_res_ENG_Start\r\n";
const char kEngEnd[] = "\r\ndurmo_res_ENG_End\r\n";
const char kChi[] = "durmo_res_CHI_Start\r\n";
const char kChiEnd[] = "\r\ndurmo_res_CHI_End\r\n";
const char kRemark[] = "durmo_res_Remark00_Start\r\n";
const char kRemarkEnd[] = "\r\ndurmo_res_Remark00_End\r\n";

// A block as the writer makes it, with `number` behind the marker and `between` behind each end
// keyword (nothing, as written).
std::string Block(const std::string& number, const Texts& t, const std::string& between = "") {
  return "\r\ndurmo_res_No." + number + kEng + t.eng + kEngEnd + between + kChi + t.chi + kChiEnd +
         between + kRemark + t.remark + kRemarkEnd + between;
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
       "h\r\ndurmo_res_No.12345678xxdurmo_res_ENG_Start\r\nx" + std::string(kEngEnd) + kChi +
           "c" + kChiEnd + kRemark + "r" + kRemarkEnd,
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
