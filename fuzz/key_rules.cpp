// The key rules on any bytes: TrimSpaces in every mode against what it must leave in the buffer,
// CompareKeys against memcmp, SearchKey insertion points against a linear scan, and AddEntry's
// order against a sorted set of the trimmed keys.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "raro_rev/VPHStringDict.h"
#include "fuzz/FuzzSupport.h"

namespace {

using raro_fuzz::ByteReader;

// A heap copy of `text` (up to its first NUL) of exactly its length + 1 bytes, so that a read
// past the NUL is a sanitizer report.
std::unique_ptr<char[]> ExactCopy(const std::string& text) {
  const size_t n = strlen(text.c_str());
  std::unique_ptr<char[]> copy(new char[n + 1]);
  memcpy(copy.get(), text.c_str(), n + 1);
  return copy;
}

// memcmp order over the texts and their NULs: what CompareKeys must agree with.
int32_t ExpectedOrder(const char* a, const char* b) {
  const size_t n = std::min(strlen(a), strlen(b)) + 1;
  const int r = memcmp(a, b, n);
  return r == 0 ? 1 : r < 0 ? 2 : 3;
}

bool Less(const std::string& a, const std::string& b) {
  return ExpectedOrder(a.c_str(), b.c_str()) == 2;
}

void CheckTrim(const std::string& input, int mode) {
  const std::string original = raro_fuzz::CText(input);
  std::unique_ptr<char[]> buffer = ExactCopy(original);
  const uint32_t kUnwritten = 0xA5A5A5A5u;
  uint32_t length = kUnwritten;
  char* result = TrimSpaces(buffer.get(), mode, &length);

  const size_t last = original.find_last_not_of(' ');
  const size_t kept = last == std::string::npos ? 0 : last + 1;  // after the trailing cut
  // Trailing spaces become NULs in every mode.
  for (size_t i = kept; i < original.size(); ++i) FUZZ_CHECK(buffer[i] == '\0');
  if (kept == 0) {
    FUZZ_CHECK(result == buffer.get() && length == 0);
    return;
  }
  const size_t lead = original.find_first_not_of(' ');
  const std::string trimmed = original.substr(lead, kept - lead);
  if (mode == 0) {
    FUZZ_CHECK(result == buffer.get() + lead);
    FUZZ_CHECK(memcmp(buffer.get(), original.data(), kept) == 0);  // nothing else moves
  } else if (mode == 1) {
    FUZZ_CHECK(result == buffer.get());
  } else {
    FUZZ_CHECK(result == nullptr && length == kUnwritten);
    FUZZ_CHECK(memcmp(buffer.get(), original.data(), kept) == 0);
    return;
  }
  FUZZ_CHECK(length == trimmed.size());
  FUZZ_CHECK(memcmp(result, trimmed.c_str(), trimmed.size() + 1) == 0);
  // A null length pointer is allowed and changes nothing else.
  std::unique_ptr<char[]> again = ExactCopy(original);
  char* same = TrimSpaces(again.get(), mode, nullptr);
  FUZZ_CHECK(same - again.get() == result - buffer.get());
}

// Points the dictionary's table at `table` for the length of one search; the dictionary owns
// neither the records nor their texts.
struct BorrowedTable {
  BorrowedTable(VPHStringDict& dict, std::vector<DictEntry>& table) : dict_(dict) {
    dict_.entries = table.empty() ? dict_.table_block : table.data();
    dict_.count = static_cast<uint32_t>(table.size());
  }
  ~BorrowedTable() {
    dict_.entries = nullptr;
    dict_.count = 0;
  }
  VPHStringDict& dict_;
};

void CheckSearch(const std::vector<std::string>& texts, bool keep_duplicates) {
  std::vector<std::string> keys;
  for (const std::string& text : texts) keys.push_back(raro_fuzz::CText(text));
  std::stable_sort(keys.begin(), keys.end(), Less);
  if (!keep_duplicates) {
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const std::string& a, const std::string& b) { return a == b; }),
               keys.end());
  }
  std::vector<std::unique_ptr<char[]>> storage;
  std::vector<DictEntry> table;
  for (const std::string& key : keys) {
    storage.push_back(ExactCopy(key));
    DictEntry entry{};
    entry.eng = storage.back().get();
    entry.eng_len = static_cast<uint32_t>(key.size());
    table.push_back(entry);
  }

  // Probes: every text, each one byte shorter, and each with a byte behind it.
  std::vector<std::string> probes;
  for (const std::string& key : keys) {
    probes.push_back(key);
    if (!key.empty()) probes.push_back(key.substr(0, key.size() - 1));
    for (char c : {'\x01', ' ', 'a', '\x7f', '\x80', '\xff'}) probes.push_back(key + c);
  }
  probes.emplace_back();

  VPHStringDict dict;
  BorrowedTable borrowed(dict, table);
  for (const std::string& probe : probes) {
    std::unique_ptr<char[]> key = ExactCopy(probe);
    const size_t below = static_cast<size_t>(std::count_if(
        keys.begin(), keys.end(), [&](const std::string& k) { return Less(k, probe); }));
    const bool present = below < keys.size() && keys[below] == probe;
    uint32_t index = 0xFFFFFFFFu;
    const bool found = dict.SearchKey(key.get(), &index);
    FUZZ_CHECK(found == present);
    if (found) {
      FUZZ_CHECK(index < keys.size() && keys[index] == probe);
    } else {
      FUZZ_CHECK(index == below);
    }
    // The lookups trim their key; a key with no spaces around it is looked up as it is.
    if (probe.empty() || (probe.front() != ' ' && probe.back() != ' ')) {
      FUZZ_CHECK(dict.FindEntryIndex(key.get()) == static_cast<int32_t>(index));
      DictEntry* entry = dict.FindEntry(key.get());
      FUZZ_CHECK(found ? entry == &table[index] : entry == nullptr);
    }
  }
}

// AddEntry keeps the table in strictly ascending order of the trimmed keys.
void CheckAdd(const std::vector<std::string>& texts) {
  VPHStringDict dict;
  std::set<std::string, bool (*)(const std::string&, const std::string&)> expected(Less);
  for (const std::string& text : texts) {
    FUZZ_CHECK(dict.AddEntry(text.c_str(), nullptr, "") != nullptr);
    expected.insert(raro_fuzz::TrimmedKey(text));
  }
  raro_fuzz::CheckStore(dict);
  FUZZ_CHECK(dict.count == expected.size());
  uint32_t i = 0;
  for (const std::string& key : expected) {
    FUZZ_CHECK(key == dict.entries[i].eng);
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  ByteReader reader(data, size);
  const int odd_mode = static_cast<int>(reader.Word());
  for (int mode : {0, 1, 2, -1, odd_mode}) CheckTrim(input, mode);

  // The rest, cut at NULs, gives the keys; the first two are compared both ways.
  std::vector<std::string> texts;
  const std::string rest = reader.Rest();
  for (size_t at = 0; at <= rest.size() && texts.size() < 64;) {
    size_t end = rest.find('\0', at);
    if (end == std::string::npos) end = rest.size();
    texts.push_back(rest.substr(at, end - at));
    at = end + 1;
  }
  const std::string a = texts.empty() ? std::string() : texts[0];
  const std::string b = texts.size() < 2 ? std::string() : texts[1];
  std::unique_ptr<char[]> ca = ExactCopy(a);
  std::unique_ptr<char[]> cb = ExactCopy(b);
  VPHStringDict dict;
  FUZZ_CHECK(dict.CompareKeys(ca.get(), cb.get()) == ExpectedOrder(ca.get(), cb.get()));
  FUZZ_CHECK(dict.CompareKeys(cb.get(), ca.get()) == ExpectedOrder(cb.get(), ca.get()));
  FUZZ_CHECK(dict.CompareKeys(ca.get(), ca.get()) == 1);

  CheckSearch(texts, (odd_mode & 1) != 0);
  CheckAdd(texts);
  return 0;
}
