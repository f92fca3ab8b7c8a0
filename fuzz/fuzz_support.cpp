/*
 * Stops a fuzz run as soon as the dictionary breaks a property, and supplies the input reader,
 * scratch files and expected answers for that. The store check has to come first after a load or
 * an edit, because the snapshots and the matcher model follow the dictionary's pointers and
 * lengths without testing them. A snapshot is a deep copy, so one taken before a save can be
 * compared with the state after it. The model copies table and cursor, then runs beside the real
 * matcher so that results and cursors can be compared call by call. The temporary folder's path is
 * the only global state kept here.
 */
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "fuzz/FuzzSupport.h"

namespace raro_fuzz {

// abort() runs no atexit handlers, so after a failure the temporary folder and the files of the
// failing input stay on disk.
void Fail(const char* file, int line, const char* what) {
  fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  fflush(stderr);
  abort();
}

// at_ never moves past size_, here or in the other reads; Text relies on that, since size_ - at_
// would wrap otherwise.
uint8_t ByteReader::Byte() { return at_ < size_ ? data_[at_++] : 0; }

// Missing bytes read as 0, so an input that ends after 01 02 gives 0x00000201.
uint32_t ByteReader::Word() {
  uint32_t word = 0;
  for (int shift = 0; shift < 32; shift += 8) word |= static_cast<uint32_t>(Byte()) << shift;
  return word;
}

std::string ByteReader::Text(size_t max_length) {
  // With max_length 10 a length byte of 25 gives 25 % 11 = 3. max_length must stay below SIZE_MAX,
  // or the divisor becomes 0.
  size_t length = Byte() % (max_length + 1);
  if (length > size_ - at_) length = size_ - at_;
  std::string text(reinterpret_cast<const char*>(data_ + at_), length);
  at_ += length;
  return text;
}

std::string ByteReader::Rest() {
  if (at_ >= size_) return std::string();
  std::string rest(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
  at_ = size_;
  return rest;
}

namespace {

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
#endif

// Never deleted, so the string is still valid when the exit handler reads it.
std::string* g_temp_folder = nullptr;

// The error-code form keeps a failed removal from throwing out of an exit handler, which would end
// in std::terminate.
void RemoveTempFolder() {
  std::error_code ignored;
  if (g_temp_folder != nullptr) std::filesystem::remove_all(*g_temp_folder, ignored);
}

// Ordering pointers into different blocks with < is unspecified in C++, so addresses are compared
// as integers.
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// True when the `extent` bytes from `p` on lie inside the block of `bytes` bytes at `block`.
bool Inside(const void* p, uint64_t extent, const void* block, uint64_t bytes) {
  if (p == nullptr || block == nullptr || Address(p) < Address(block)) return false;
  const uint64_t offset = Address(p) - Address(block);
  // Subtracting instead of adding p's offset and extent avoids overflow. In a block of 12 bytes,
  // offset 8 allows an extent of 4 but not 5, and offset 12 fails even for extent 0.
  return offset < bytes && extent <= bytes - offset;
}

bool IsSharedEmpty(const void* p) {
  return Inside(p, 1, kSharedEmptyText, sizeof(kSharedEmptyText));
}

// Widened before the addition: a capacity of 0xFFFFFFFF gives 0x100000003 instead of wrapping to
// 3.
uint64_t PoolBytes(const VPHStringDict& dict) { return uint64_t{dict.pool_capacity} + 4; }

void CheckText(const VPHStringDict& dict, const char* text, uint32_t length) {
  FUZZ_CHECK(text != nullptr);
  if (IsSharedEmpty(text)) {
    FUZZ_CHECK(length == 0);
    return;
  }
  // The extent counts the NUL too, so this check must pass before text[length] may be read. A null
  // pool fails here.
  FUZZ_CHECK(Inside(text, uint64_t{length} + 1, dict.pool, PoolBytes(dict)));
  FUZZ_CHECK(text[length] == '\0');
}

// The key order of the dictionary: unsigned bytes, a text before the texts that extend it.
int Compare(const std::string& a, const std::string& b) {
  for (size_t i = 0;; ++i) {
    // The end of a text counts as -1, below every byte value: "ab" against "abc" meets -1 against
    // 'c' and sorts first.
    const int x = i < a.size() ? static_cast<unsigned char>(a[i]) : -1;
    const int y = i < b.size() ? static_cast<unsigned char>(b[i]) : -1;
    if (x != y) return x < y ? -1 : 1;
    if (x < 0) return 0;
  }
}

std::string SkipSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// An empty prefix fits every text, and a text shorter than the prefix never matches.
bool BeginsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Bytes of `text` in a slice for `bound`: whole GBK characters, up to the end of the text.
uint32_t SliceLength(const std::string& text, uint32_t bound) {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.c_str());
  uint32_t i = 0;
  // A pair that starts inside the bound is taken whole, so the result can be bound + 1: one ASCII
  // byte and a pair with bound 2 give 3. A lead byte at the end of the text sees the NUL, which is
  // no trail byte, and counts as one.
  while (i < bound && t[i] != 0) {
    const bool pair =
        t[i] >= 0x81 && t[i] <= 0xFE &&
        ((t[i + 1] >= 0x40 && t[i + 1] <= 0x7E) || (t[i + 1] >= 0x80 && t[i + 1] <= 0xFE));
    i += pair ? 2 : 1;
  }
  return i;
}

}  // namespace

std::string CText(const std::string& text) { return text.substr(0, text.find('\0')); }

// The cut at the NUL comes before the trim, so spaces just before a NUL are removed as well.
std::string TrimmedKey(const std::string& text) {
  const std::string key = CText(text);
  const size_t last = key.find_last_not_of(' ');
  if (last == std::string::npos) return std::string();
  const size_t first = key.find_first_not_of(' ');
  return key.substr(first, last + 1 - first);
}

const std::string& TempFolder() {
  if (g_temp_folder != nullptr) return *g_temp_folder;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) Fail(__FILE__, __LINE__, "no temporary folder");
  // Replays run side by side; a name taken already is skipped.
  std::random_device random;
  // std::random_device may be deterministic on some platforms; the clock still varies the names
  // between processes there.
  const auto clock = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder =
        base / ("raro-fuzz-" + std::to_string(random() ^ static_cast<unsigned>(clock)));
    // True only when this call made the folder, so two processes that draw the same name cannot
    // both take it.
    if (std::filesystem::create_directory(folder, error)) {
      g_temp_folder = new std::string(folder.string());
      atexit(RemoveTempFolder);
      return *g_temp_folder;
    }
  }
  Fail(__FILE__, __LINE__, "cannot make a temporary folder");
}

std::string TempPath(const std::string& name) { return TempFolder() + "/" + name; }

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail(__FILE__, __LINE__, ("cannot write " + path).c_str());
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  // A failed open leaves *bytes as it was; an empty file gives true and an empty string.
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A file that does not exist is no error, which lets callers clear a path before its first use.
void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void DetachConsole(bool quiet) {
  const int null_fd = open(kNullDevice, O_RDWR);
  if (null_fd < 0) return;
  // dup2 makes independent descriptors, so null_fd can be closed afterwards. Standard error is
  // left alone, which keeps the messages of Fail visible.
  dup2(null_fd, 0);
  if (quiet) dup2(null_fd, 1);
  close(null_fd);
}

void CheckStore(const VPHStringDict& dict) {
  FUZZ_CHECK(dict.pool_used <= dict.pool_capacity);
  if (dict.entries != nullptr) {
    // This fails while a table from elsewhere is lent to the dictionary, as key_rules.cpp does for
    // its searches, so the store cannot be checked during that time.
    FUZZ_CHECK(dict.entries == dict.table_block);
    // Must hold before the loop, which reads count records from the table.
    FUZZ_CHECK(dict.count <= dict.table_capacity);
    for (uint32_t i = 0; i < dict.count; ++i) {
      const DictEntry& entry = dict.entries[i];
      CheckText(dict, entry.eng, entry.eng_len);
      CheckText(dict, entry.chi, entry.chi_len);
      CheckText(dict, entry.remark, entry.remark_len);
    }
  }
  FUZZ_CHECK(IsSharedEmpty(dict.cursor_key) ||
             Inside(dict.cursor_key, 1, dict.pool, PoolBytes(dict)));
  FUZZ_CHECK(IsSharedEmpty(dict.cursor_text) ||
             Inside(dict.cursor_text, 1, dict.pool, PoolBytes(dict)));
}

std::vector<EntryTexts> SnapshotEntries(const VPHStringDict& dict) {
  std::vector<EntryTexts> texts;
  if (dict.entries == nullptr) return texts;
  for (uint32_t i = 0; i < dict.count; ++i) {
    const DictEntry& entry = dict.entries[i];
    // Copies by stored length, so NULs inside a text are kept, unlike in MatcherModel::TakeTable,
    // which stops at the first one.
    texts.push_back({std::string(entry.eng, entry.eng_len), std::string(entry.chi, entry.chi_len),
                     std::string(entry.remark, entry.remark_len)});
  }
  return texts;
}

namespace {

// Every keyword, and the marker, holds "durmo_res_"; a text without it, and without a NUL, cannot
// cut a saved block short.
bool SurvivesTextFormat(const EntryTexts& texts) {
  for (const std::string* text : {&texts.eng, &texts.chi, &texts.remark}) {
    if (text->find("durmo_res_") != std::string::npos || text->find('\0') != std::string::npos) {
      return false;
    }
  }
  return true;
}

// Least significant byte first, the order in which ByteReader::Word reads.
void PutWord(std::string* out, uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(word >> shift));
}

}  // namespace

void CheckTextRoundTrip(VPHStringDict& dict, const std::string& path) {
  const std::vector<EntryTexts> entries = SnapshotEntries(dict);
  // The count returned by the save is held against the size of the whole file, so nothing from an
  // earlier input may be left in it.
  RemoveFile(path);
  const int32_t appended = dict.SaveToTXTFileA(path.c_str());
  std::string saved;
  FUZZ_CHECK(ReadWholeFile(path, &saved));
  FUZZ_CHECK(appended >= 0 && static_cast<size_t>(appended) == saved.size());
  FUZZ_CHECK(SnapshotEntries(dict) == entries);

  VPHStringDict reloaded;
  const int32_t loaded = reloaded.LoadFromTXTFileA(path.c_str());
  CheckStore(reloaded);
  FUZZ_CHECK(loaded >= 0);
  // A keyword or NUL inside a text can change how the file splits into entries, so for such texts
  // only a non-negative result and a sound store are required.
  if (!std::all_of(entries.begin(), entries.end(), SurvivesTextFormat)) return;
  FUZZ_CHECK(loaded == static_cast<int32_t>(entries.size()));
  FUZZ_CHECK(SnapshotEntries(reloaded) == entries);
  // Reloading must replace the entries, not add to them: the count and the texts have to come out
  // the same as after the first load.
  FUZZ_CHECK(reloaded.ReloadTXTFile() == loaded);
  CheckStore(reloaded);
  FUZZ_CHECK(SnapshotEntries(reloaded) == entries);
}

// Positions count from the start of the text area, and a record holds its three positions before
// its three lengths. One entry "ab", "c", "" gives the area "ab", NUL, "c", NUL, NUL with
// positions 0, 3, 5 and lengths 2, 1, 0, in a file of 8 + 24 + 6 = 38 bytes.
std::string BinaryFile(const std::vector<EntryTexts>& entries) {
  std::string records;
  std::string area;
  for (const EntryTexts& entry : entries) {
    uint32_t positions[3];
    int k = 0;
    for (const std::string* text : {&entry.eng, &entry.chi, &entry.remark}) {
      positions[k++] = static_cast<uint32_t>(area.size());
      area += *text;
      area.push_back('\0');
    }
    for (uint32_t position : positions) PutWord(&records, position);
    for (const std::string* text : {&entry.eng, &entry.chi, &entry.remark}) {
      PutWord(&records, static_cast<uint32_t>(text->size()));
    }
  }
  std::string file;
  PutWord(&file, 1);
  PutWord(&file, static_cast<uint32_t>(entries.size()));
  return file + records + area;
}

// The copy does not follow later changes, so it has to be taken again once the table changes.
void MatcherModel::TakeTable(const VPHStringDict& dict) {
  keys_.clear();
  texts_.clear();
  if (dict.entries == nullptr) return;
  for (uint32_t i = 0; i < dict.count; ++i) {
    keys_.emplace_back(dict.entries[i].eng);
    texts_.emplace_back(dict.entries[i].chi);
  }
}

void MatcherModel::TakeCursor(const VPHStringDict& dict) {
  active_ = *dict.cursor_key != '\0';
  key_rest_ = active_ ? dict.cursor_key : "";
  text_rest_ = active_ ? dict.cursor_text : "";
}

void MatcherModel::CheckCursor(const VPHStringDict& dict) const {
  // When idle, only the key side of the real cursor is compared; its text pointer may stand
  // anywhere.
  if (!active_) {
    FUZZ_CHECK(*dict.cursor_key == '\0');
    return;
  }
  FUZZ_CHECK(key_rest_ == dict.cursor_key);
  FUZZ_CHECK(text_rest_ == dict.cursor_text);
}

// The binary search of the key rules, probe for probe, so that an unsorted table gives what the
// real one gives.
bool MatcherModel::Search(const std::string& key, uint32_t* index) const {
  const uint32_t count = static_cast<uint32_t>(keys_.size());
  uint32_t lo = 0;
  uint32_t hi = count - 1;
  while (lo <= hi) {
    const uint32_t mid = static_cast<uint32_t>((uint64_t{lo} + hi) / 2);
    // hi wraps to UINT32_MAX for an empty table, and when the key sorts before entry 0. Both cases
    // leave here with lo = 0, the right insertion point. Otherwise the loop ends by itself: "c" in
    // {"b", "d"} moves lo to 1, then hi to 0, and gives 1.
    if (mid >= count || hi == UINT32_MAX) break;
    const int r = Compare(key, keys_[mid]);
    if (r == 0) {
      *index = mid;
      return true;
    }
    if (r < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  *index = lo;
  return false;
}

int32_t MatcherModel::Match(const std::string& piece, uint32_t size, std::string* output) {
  // Returns before the cursor is touched, so a match in progress survives a size of 0, while every
  // other failure ends it.
  if (size == 0) return 0;
  const std::string p = TrimmedKey(piece);
  const uint32_t n = static_cast<uint32_t>(p.size());
  int32_t result = 0;
  if (!active_) {
    uint32_t lo = 0;
    // An idle matcher refuses a piece equal to a whole key and starts only on a longer one. In a
    // sorted table the insertion point is the first key that can extend the piece. For key "ab cd"
    // with translation "wxyz", the piece "ab" yields "wx" and leaves "cd" and "yz"; the piece "cd"
    // then yields "yz" with result 2.
    if (!Search(p, &lo) && lo < keys_.size() && BeginsWith(keys_[lo], p)) {
      const std::string& text = texts_[lo];
      const uint32_t i = SliceLength(text, n);
      // Strictly less, because the output also needs room for the NUL.
      if (i < size) {
        *output = text.substr(0, i);
        key_rest_ = SkipSpaces(keys_[lo].substr(n));
        text_rest_ = text.substr(i);
        // If only spaces follow the piece in the key, the matcher goes idle at once: the result is
        // still 1 and the rest of the translation is dropped.
        active_ = !key_rest_.empty();
        result = 1;
      }
    }
  } else if (BeginsWith(key_rest_, p)) {
    const std::string rest = SkipSpaces(key_rest_.substr(n));
    if (rest.empty()) {
      // The piece that completes the key gets all the remaining translation, however long, not a
      // slice of its own length.
      if (text_rest_.size() < size) {
        *output = text_rest_;
        result = 2;
        active_ = false;
      }
    } else {
      const uint32_t i = SliceLength(text_rest_, n);
      if (i < size) {
        *output = text_rest_.substr(0, i);
        key_rest_ = rest;
        text_rest_ = text_rest_.substr(i);
        result = 1;
      }
    }
  }
  // A piece that does not fit, or an output that is too small, drops the match; the same piece is
  // not tried as the start of another key.
  if (result == 0) active_ = false;
  if (!active_) {
    key_rest_.clear();
    text_rest_.clear();
  }
  return result;
}

}  // namespace raro_fuzz
