// The text loader's observer: each block's keyword places, the keywords the searches passed over
// (inside a text or between sections) and the stop, told the same by every kernel and by the
// observed loads from memory and from a file; a load with an observer gives the dictionary the
// plain load gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dict/TextLoadObserver.h"
#include "raro_rev/VPHStringDict.h"
#include "tests/TestSupport.h"

namespace {

std::string Block(int number, const std::string& eng, const std::string& chi,
                  const std::string& remark) {
  return "\r\ndurmo_res_No." + std::to_string(number) + "\r\ndurmo_res_ENG_Start\r\n" + eng +
         "\r\ndurmo_res_ENG_End\r\ndurmo_res_CHI_Start\r\n" + chi +
         "\r\ndurmo_res_CHI_End\r\ndurmo_res_Remark00_Start\r\n" + remark +
         "\r\ndurmo_res_Remark00_End\r\n";
}

size_t At(const std::string& text, const std::string& needle, int nth = 0) {
  size_t at = text.find(needle);
  for (int n = 0; n < nth && at != std::string::npos; ++n) at = text.find(needle, at + 1);
  EXPECT_NE(at, std::string::npos) << needle;
  return at;
}

// What an observer was told, one line an event.
struct Recorder : TextLoadObserver {
  std::vector<std::string> told;
  static std::string K(TextKeyword k) { return std::to_string(static_cast<int>(k)); }
  void Measured(size_t length, size_t markers) override {
    told.push_back("measured " + std::to_string(length) + " " + std::to_string(markers));
  }
  void PassedOver(uint32_t block, TextKeyword sought, TextKeyword met, size_t offset) override {
    told.push_back("passed " + std::to_string(block) + " " + K(sought) + " " + K(met) + " " +
                   std::to_string(offset));
  }
  void Cut(uint32_t block, const TextBlockPlaces& p) override {
    std::string line = "cut " + std::to_string(block) + " " + std::to_string(p.marker);
    for (int s = 0; s < 3; ++s) {
      line += " " + std::to_string(p.start[s]) + "-" + std::to_string(p.end[s]);
    }
    told.push_back(line);
  }
  void Stopped(uint32_t block, TextKeyword missing, size_t from) override {
    told.push_back("stopped " + std::to_string(block) + " " + K(missing) + " " +
                   std::to_string(from));
  }
};

std::string Places(const std::string& text, int block, int nth) {
  std::string line = "cut " + std::to_string(block) + " " +
                     std::to_string(At(text, "\r\ndurmo_res_No.", nth));
  for (const char* section : {"ENG", "CHI", "Remark00"}) {
    line += " " + std::to_string(At(text, std::string("durmo_res_") + section + "_Start", nth)) +
            "-" + std::to_string(At(text, std::string("durmo_res_") + section + "_End", nth));
  }
  return line;
}

// Cuts `text` with every kernel here and returns what the observer heard, the same for all.
std::vector<std::string> CutObserved(const std::string& text, int64_t* blocks) {
  std::vector<std::string> first;
  bool any = false;
  for (ScanKernel kernel : {ScanKernel::kPortable, ScanKernel::kSse2, ScanKernel::kAvx2}) {
    if (!ScanKernelRuns(kernel)) continue;
    SCOPED_TRACE(ScanKernelName(kernel));
    std::string pool = text + "\r\n";
    pool.append(256, '\0');
    std::vector<DictEntry> table(16);
    Recorder recorder;
    *blocks = CutTextBlocksObserved(&pool[0], text.size() + 2, pool.size(), TextCopy{nullptr, 0, 0},
                                    table.data(), 16, kernel, &recorder);
    if (!any) first = recorder.told, any = true;
    EXPECT_EQ(recorder.told, first);
  }
  return first;
}

TEST(TextLoadObserver, TellsEachBlocksKeywordsWhereTheyStand) {
  const std::string text = "header\r\n" + Block(0, "a", "X", "r") + Block(1, "b", "", "") +
                           "\r\n\r\n\r\ndurmo_res_All_End\r\n";
  int64_t blocks = 0;
  const std::vector<std::string> told = CutObserved(text, &blocks);
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(told, (std::vector<std::string>{Places(text, 0, 0), Places(text, 1, 1)}));
}

TEST(TextLoadObserver, TellsTheKeywordsPassedOverInsideATextAndBetweenSections) {
  // Block 1's CHI start is misspelt: its search passes over block 1's CHI end, Remark00 keywords
  // and block 2's marker, ENG start and ENG end. Block 0's key holds a CHI end keyword, which its
  // ENG end search passes over inside the text.
  std::string text = Block(0, "see durmo_res_CHI_End\r\n", "X", "r") + Block(1, "b", "Y", "r") +
                     Block(2, "c", "Z", "r");
  text.replace(At(text, "durmo_res_CHI_Start", 1), 19, "durmo_res_CHI_Strat");
  int64_t blocks = 0;
  const std::vector<std::string> told = CutObserved(text, &blocks);
  EXPECT_EQ(blocks, 2);
  auto passed = [](int block, TextKeyword sought, TextKeyword met, size_t at) {
    return "passed " + std::to_string(block) + " " + Recorder::K(sought) + " " + Recorder::K(met) +
           " " + std::to_string(at);
  };
  const std::vector<std::string> want = {
      passed(0, TextKeyword::kEngEnd, TextKeyword::kChiEnd, At(text, "durmo_res_CHI_End")),
      "cut 0",  // its places: only its start is compared below
      passed(1, TextKeyword::kChiStart, TextKeyword::kChiEnd, At(text, "durmo_res_CHI_End", 2)),
      passed(1, TextKeyword::kChiStart, TextKeyword::kRemarkStart,
             At(text, "durmo_res_Remark00_Start", 1)),
      passed(1, TextKeyword::kChiStart, TextKeyword::kRemarkEnd,
             At(text, "durmo_res_Remark00_End", 1)),
      passed(1, TextKeyword::kChiStart, TextKeyword::kMarker, At(text, "\r\ndurmo_res_No.", 2)),
      passed(1, TextKeyword::kChiStart, TextKeyword::kEngStart, At(text, "durmo_res_ENG_Start", 2)),
      passed(1, TextKeyword::kChiStart, TextKeyword::kEngEnd, At(text, "durmo_res_ENG_End", 2)),
  };
  ASSERT_EQ(told.size(), want.size() + 1) << ::testing::PrintToString(told);
  EXPECT_EQ(told[0], want[0]);
  // Block 0's places, with its ENG end the real one behind the text's keyword.
  EXPECT_EQ(told[1].substr(0, 6), "cut 0 ");
  for (size_t i = 2; i < want.size(); ++i) EXPECT_EQ(told[i], want[i]);
  EXPECT_EQ(told.back().substr(0, 6), "cut 1 ");
}

TEST(TextLoadObserver, TellsWhereTheLoadStoppedAndWhatItLacked) {
  const std::string good = Block(0, "a", "X", "r");
  struct Row {
    const char* name;
    std::string text;
    TextKeyword missing;
    size_t from;
  };
  std::string no_chi_end = good + Block(1, "b", "Y", "r");
  no_chi_end.replace(At(no_chi_end, "durmo_res_CHI_End", 1), 17, "durmo_res_CHI_Emd");
  const std::vector<Row> rows = {
      {"marker with nothing behind it", good + "\r\ndurmo_res_No.1\r\n", TextKeyword::kEngStart,
       good.size() + 15},
      {"CHI end misspelt in the last block", no_chi_end, TextKeyword::kChiEnd,
       At(no_chi_end, "durmo_res_CHI_Start", 1) + 21},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int64_t blocks = 0;
    const std::vector<std::string> told = CutObserved(row.text, &blocks);
    EXPECT_EQ(blocks, -1);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(),
              "stopped 1 " + Recorder::K(row.missing) + " " + std::to_string(row.from));
  }
}

TEST(TextLoadObserver, ObservedLoadsGiveThePlainLoadsDictionary) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += Block(i, "key" + std::to_string(i), "chi", "");
  // A marker inside a text: counted, passed over, no entry.
  text += Block(50, "k\r\ndurmo_res_No.x", "c", "r");
  VPHStringDict plain, observed, from_file;
  const int32_t n = plain.LoadFromTXTBuffer(text.c_str());
  EXPECT_EQ(n, 51);
  Recorder recorder;
  EXPECT_EQ(LoadTXTBufferObserved(observed, text.c_str(), &recorder), n);
  EXPECT_EQ(recorder.told.front(), "measured " + std::to_string(text.size() + 2) + " 52");
  EXPECT_EQ(recorder.told.back().substr(0, 7), "cut 50 ");
  raro_test::TempDir dir;
  const std::string path = dir.Path("dict.txt");
  raro_test::WriteBytes(path, text);
  Recorder file_recorder;
  EXPECT_EQ(LoadTXTFileObserved(from_file, path.c_str(), &file_recorder), n);
  EXPECT_EQ(file_recorder.told, recorder.told);
  for (const VPHStringDict* d : {&observed, &from_file}) {
    ASSERT_EQ(d->count, plain.count);
    EXPECT_EQ(d->table_capacity, plain.table_capacity);
    for (uint32_t i = 0; i < plain.count; ++i) {
      EXPECT_STREQ(d->entries[i].eng, plain.entries[i].eng);
      EXPECT_EQ(d->entries[i].eng_len, plain.entries[i].eng_len);
      EXPECT_STREQ(d->entries[i].chi, plain.entries[i].chi);
      EXPECT_STREQ(d->entries[i].remark, plain.entries[i].remark);
    }
  }
  // A null observer is the plain load.
  VPHStringDict unobserved;
  EXPECT_EQ(LoadTXTBufferObserved(unobserved, text.c_str(), nullptr), n);
  EXPECT_EQ(unobserved.count, plain.count);
}

}  // namespace
