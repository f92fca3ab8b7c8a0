// The keyword scan's two passes with every kernel this processor runs: the end of the text and
// its markers at every alignment and cut, and the blocks cut in place and while copying in chunks
// of every kind of size, all giving the same pool and entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dict/KeywordScan.h"
#include "raro_rev/VPHStringDict.h"

#ifdef _WIN32
#include "platform/Win32.h"
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

const char kMarker[] = "\r\ndurmo_res_No.";

std::vector<ScanKernel> KernelsHere() {
  std::vector<ScanKernel> kernels;
  for (ScanKernel k : {ScanKernel::kPortable, ScanKernel::kSse2, ScanKernel::kAvx2}) {
    if (ScanKernelRuns(k)) kernels.push_back(k);
  }
  return kernels;
}

size_t CountMarkers(const std::string& text) {
  size_t n = 0;
  for (size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at + 1)) {
    ++n;
  }
  return n;
}

struct Texts {
  std::string eng, chi, remark;
  bool operator==(const Texts& o) const {
    return eng == o.eng && chi == o.chi && remark == o.remark;
  }
};

std::string Block(size_t number, const Texts& t) {
  return std::string(kMarker) + std::to_string(number) + "\r\ndurmo_res_ENG_Start\r\n" + t.eng +
         "\r\ndurmo_res_ENG_End\r\ndurmo_res_CHI_Start\r\n" + t.chi +
         "\r\ndurmo_res_CHI_End\r\ndurmo_res_Remark00_Start\r\n" + t.remark +
         "\r\ndurmo_res_Remark00_End\r\n";
}

std::ostream& operator<<(std::ostream& out, const Texts& t) {
  return out << "{" << ::testing::PrintToString(t.eng) << ", " << ::testing::PrintToString(t.chi)
             << ", " << ::testing::PrintToString(t.remark) << "}";
}

// Texts of every length from 0 to 130 and more, ending in bytes that look like keywords but are
// none, even with the writer's CR LF behind them: a 'd' nine bytes before a '_', keywords cut
// short.
std::vector<Texts> GeneratedEntries(size_t n) {
  static const char* const kNoise[] = {"d________d_", "durmo_res_", "durmo_res_ENG_En",
                                       "durmo_res_CHI_Star", "\r\ndurmo_res_No", "dd_______"};
  std::vector<Texts> entries;
  for (size_t i = 0; i < n; ++i) {
    entries.push_back({std::string(i % 131, static_cast<char>('a' + i % 26)) + kNoise[i % 6],
                       std::string(i % 37, static_cast<char>(0xB0 + i % 40)) + kNoise[(i + 1) % 6],
                       i % 3 == 0 ? std::string() : std::string(kNoise[(i + 2) % 6])});
  }
  return entries;
}

TEST(KeywordScan, MeasureTextFindsTheEndAndTheMarkersAtEveryAlignmentAndEveryCut) {
  std::string text = "head";
  for (int k = 0; k < 9; ++k) text += std::string(k * 7, 'x') + kMarker + "d____.____";
  text += "\r\ndurmo_res_No";  // a marker without its last byte
  for (ScanKernel kernel : KernelsHere()) {
    SCOPED_TRACE(ScanKernelName(kernel));
    for (size_t offset = 0; offset < 64; ++offset) {
      std::string buffer(offset, '#');
      buffer += text;
      buffer += '\0';
      buffer += kMarker;  // behind the NUL: not the text's
      for (size_t end = 0; end <= text.size(); ++end) {
        const size_t markers = CountMarkers(text.substr(0, end));
        // The text ends at a NUL; then at a limit, with no NUL in front of it.
        std::string cut = buffer;
        cut[offset + end] = '\0';
        const TextExtent at_nul = MeasureText(cut.c_str() + offset, SIZE_MAX, kernel);
        EXPECT_EQ(at_nul.length, end) << offset;
        EXPECT_EQ(at_nul.markers, markers) << offset << " " << end;
        const TextExtent at_limit = MeasureText(buffer.c_str() + offset, end, kernel);
        EXPECT_EQ(at_limit.length, end) << offset;
        EXPECT_EQ(at_limit.markers, markers) << offset << " " << end;
      }
    }
  }
}

// Two pages, the second of which cannot be read: a byte read behind the first page faults.
class GuardedPage {
 public:
  GuardedPage() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size_ = info.dwPageSize;
    base_ = static_cast<char*>(
        VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD before = 0;
    if (base_ != nullptr && !VirtualProtect(base_ + size_, size_, PAGE_NOACCESS, &before)) {
      base_ = nullptr;
    }
#else
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    if (base_ != nullptr && mprotect(base_ + size_, size_, PROT_NONE) != 0) base_ = nullptr;
#endif
  }
  ~GuardedPage() {
#ifdef _WIN32
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_ != nullptr) munmap(base_, 2 * size_);
#endif
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  bool ok() const { return base_ != nullptr; }
  // `text` and its NUL put at the very end of the readable page.
  const char* PutAtEnd(const std::string& text) {
    return PutBytesAtEnd(text.c_str(), text.size() + 1);
  }
  // `text` alone, without a NUL, at the very end of the readable page.
  const char* PutBytesAtEnd(const char* bytes, size_t n) {
    char* at = base_ + size_ - n;
    memcpy(at, bytes, n);
    return at;
  }

 private:
  char* base_ = nullptr;
  size_t size_ = 0;
};

// Texts for the reads at a text's end: markers whole and cut short right in front of the NUL,
// at every length up to some windows, so that the NUL stands at every place of a window.
std::vector<std::string> TextsEndingAnywhere() {
  const std::string body = std::string("head") + kMarker + "1" + std::string(70, 'x') + kMarker +
                           "2" + std::string(63, 'y') + kMarker;
  std::vector<std::string> texts;
  for (size_t n = 0; n <= body.size(); ++n) texts.push_back(body.substr(0, n));
  return texts;
}

// The NUL (or the limit) at the end of a page whose next page cannot be read: whatever reads
// behind the NUL, or at the limit, faults there.
TEST(KeywordScan, MeasureTextReadsNothingBehindANulOrALimitAtAPagesEnd) {
  GuardedPage page;
  ASSERT_TRUE(page.ok());
  for (ScanKernel kernel : KernelsHere()) {
    SCOPED_TRACE(ScanKernelName(kernel));
    for (const std::string& text : TextsEndingAnywhere()) {
      const TextExtent at_nul = MeasureText(page.PutAtEnd(text), SIZE_MAX, kernel);
      EXPECT_EQ(at_nul.length, text.size());
      EXPECT_EQ(at_nul.markers, CountMarkers(text)) << text.size();
      const TextExtent at_limit =
          MeasureText(page.PutBytesAtEnd(text.data(), text.size()), text.size(), kernel);
      EXPECT_EQ(at_limit.length, text.size());
      EXPECT_EQ(at_limit.markers, CountMarkers(text)) << text.size();
    }
  }
  // The buffer load measures the caller's text so, and copies just it.
  const std::string block = "\r\ndurmo_res_No.00000000\r\ndurmo_res_ENG_Start\r\nkey\r\n"
                            "durmo_res_ENG_End\r\ndurmo_res_CHI_Start\r\nchi\r\n"
                            "durmo_res_CHI_End\r\ndurmo_res_Remark00_Start\r\n\r\n"
                            "durmo_res_Remark00_End\r\n";
  VPHStringDict dict;
  EXPECT_EQ(dict.LoadFromTXTBuffer(page.PutAtEnd(block)), 1);
  EXPECT_EQ(std::string(dict.entries[0].chi), "chi");
}

// Each text in a heap block of exactly its size and NUL: under AddressSanitizer (the sanitizer
// stage) a read of any byte behind the block is reported, also inside the same page.
TEST(KeywordScan, MeasureTextReadsNothingBehindAnExactlySizedAllocation) {
  for (ScanKernel kernel : KernelsHere()) {
    SCOPED_TRACE(ScanKernelName(kernel));
    for (const std::string& text : TextsEndingAnywhere()) {
      for (size_t offset : {size_t{0}, size_t{1}, size_t{7}, size_t{33}}) {
        std::unique_ptr<char[]> block(new char[offset + text.size() + 1]);
        memcpy(block.get() + offset, text.c_str(), text.size() + 1);
        const TextExtent extent = MeasureText(block.get() + offset, SIZE_MAX, kernel);
        EXPECT_EQ(extent.length, text.size());
        EXPECT_EQ(extent.markers, CountMarkers(text)) << text.size() << " at " << offset;
      }
    }
  }
}

struct CutResult {
  int64_t blocks;
  std::string pool;
  std::vector<Texts> entries;
  bool operator==(const CutResult& o) const {
    return blocks == o.blocks && pool == o.pool && entries == o.entries;
  }
};

std::ostream& operator<<(std::ostream& out, const CutResult& r) {
  return out << r.blocks << " blocks, " << r.pool.size() << " bytes of pool";
}

// Cuts `text` with `kernel`, in place (copy_chunk 0) or copying it in chunks of copy_chunk bytes,
// by stores past the cache with `past_cache`.
CutResult Cut(const std::string& text, ScanKernel kernel, size_t copy_chunk, bool copying,
              bool past_cache = false) {
  std::string pool = text + std::string("\r\n\0\0", 4);
  const size_t markers = CountMarkers(text);
  std::vector<DictEntry> table(markers);
  TextCopy copy{nullptr, 0, 0};
  if (copying) {
    memset(&pool[0], 0x5A, text.size());  // what the copy must overwrite
    copy = TextCopy{text.data(), text.size(), copy_chunk, past_cache};
  }
  CutResult result{CutTextBlocks(&pool[0], text.size() + 2, pool.size(), copy, table.data(),
                                 static_cast<uint32_t>(markers), kernel),
                   pool, {}};
  for (int64_t i = 0; i < result.blocks; ++i) {
    const DictEntry& e = table[static_cast<size_t>(i)];
    EXPECT_EQ(e.eng[e.eng_len], '\0');
    EXPECT_EQ(e.chi[e.chi_len], '\0');
    EXPECT_EQ(e.remark[e.remark_len], '\0');
    result.entries.push_back({std::string(e.eng, e.eng_len), std::string(e.chi, e.chi_len),
                              std::string(e.remark, e.remark_len)});
  }
  result.pool = pool;
  return result;
}

TEST(KeywordScan, EveryKernelCutsTheSameBlocksInPlaceAndWhileCopyingByEitherStore) {
  const std::vector<Texts> entries = GeneratedEntries(3000);
  std::string text = "header\r\n";
  for (size_t i = 0; i < entries.size(); ++i) text += Block(i, entries[i]);
  ASSERT_GT(text.size(), 4u * 65536);  // several copy chunks of the default size
  std::string broken = text;
  broken.erase(broken.rfind("durmo_res_Remark00_End"), 1);  // the last block lacks its end

  for (ScanKernel kernel : KernelsHere()) {
    SCOPED_TRACE(ScanKernelName(kernel));
    const CutResult in_place = Cut(text, kernel, 0, false);
    EXPECT_EQ(in_place.blocks, static_cast<int64_t>(entries.size()));
    EXPECT_EQ(in_place.entries, entries);
    const CutResult broken_in_place = Cut(broken, kernel, 0, false);
    EXPECT_EQ(broken_in_place.blocks, -1);
    EXPECT_EQ(broken_in_place.entries.size(), 0u);
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4095}, size_t{0}}) {
      for (bool past_cache : {false, true}) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk
                                        << (past_cache ? ", past the cache" : ""));
        EXPECT_EQ(Cut(text, kernel, chunk, true, past_cache), in_place);
        EXPECT_EQ(Cut(broken, kernel, chunk, true, past_cache), broken_in_place);
      }
    }
  }
}

// `keyword` once with each of its bytes changed, one after another.
std::string NearMisses(const std::string& keyword) {
  std::string out;
  for (size_t j = 0; j < keyword.size(); ++j) {
    std::string miss = keyword;
    miss[j] = miss[j] == 'x' ? 'y' : 'x';
    out += miss + " ";
  }
  return out;
}

TEST(KeywordScan, EveryByteOfEveryKeywordCounts) {
  const std::string marker = kMarker;
  const std::string eng_start = "durmo_res_ENG_Start\r\n", eng_end = "durmo_res_ENG_End\r\n";
  const std::string chi_start = "durmo_res_CHI_Start\r\n", chi_end = "durmo_res_CHI_End\r\n";
  const std::string remark_start = "durmo_res_Remark00_Start\r\n";
  const std::string remark_end = "durmo_res_Remark00_End\r\n";
  // Each keyword's near misses stand where the search for it runs.
  const Texts texts{NearMisses(eng_end), NearMisses(chi_end), NearMisses(remark_end)};
  const std::string text = NearMisses(marker) + marker + NearMisses(eng_start) + eng_start +
                           texts.eng + "\r\n" + eng_end + NearMisses(chi_start) + chi_start +
                           texts.chi + "\r\n" + chi_end + NearMisses(remark_start) +
                           remark_start + texts.remark + "\r\n" + remark_end + NearMisses(marker);
  for (ScanKernel kernel : KernelsHere()) {
    SCOPED_TRACE(ScanKernelName(kernel));
    EXPECT_EQ(MeasureText(text.c_str(), SIZE_MAX, kernel).markers, 1u);
    const CutResult cut = Cut(text, kernel, 0, false);
    EXPECT_EQ(cut.blocks, 1);
    EXPECT_EQ(cut.entries, std::vector<Texts>{texts});
  }
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(text.c_str()), 1);
  EXPECT_EQ(dict.table_capacity, 1u);
}

TEST(KeywordScan, ACutThatStopsEarlyStillCopiesTheWholeText) {
  const std::string text = Block(0, {"a", "b", "c"}) + std::string(100000, 'z');
  for (ScanKernel kernel : KernelsHere()) {
    for (bool past_cache : {false, true}) {
      std::string pool = std::string(text.size(), '\0') + std::string("\r\n\0\0", 4);
      DictEntry table[1] = {};
      // No slot at all: nothing is cut, everything is copied.
      EXPECT_EQ(CutTextBlocks(&pool[0], text.size() + 2, pool.size(),
                              TextCopy{text.data(), text.size(), 1000, past_cache}, table, 0,
                              kernel),
                0);
      EXPECT_EQ(pool.substr(0, text.size()), text);
    }
  }
}

}  // namespace
