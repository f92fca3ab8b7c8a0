// The dictionary's lookups beside glibc's gettext() (LookupPeer.h).
//
// For each size: the generated dictionary (BenchDictionary.h) loaded from its text, and a .mo
// file that msgfmt makes from a .po of the same keys (each key's Chinese text, in UTF-8, as its
// translation), bound with bindtextdomain in the C.UTF-8 locale. Every round runs the contenders
// side by side over the same keys in the same shuffled order; the figures are the medians of the
// rounds, the ratios the medians of each round's own ratio.
//
// The keys a lookup is given lie one after another in one block, in the order they are looked
// up, as a host holds the texts it passes (a text block of its own, a stream as it arrives).
// The row "hits, keys apart" gives them where the generator made them instead, one std::string
// each over a few MB, so that each lookup of either contender first waits for its key's line.
#include "bench/LookupPeer.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <iconv.h>
#include <libintl.h>
#endif

#include "bench/BenchDictionary.h"
#include "raro_rev/VPHStringDict.h"

#if defined(__GLIBC__)

namespace {

using Clock = std::chrono::steady_clock;

// A text domain for each size: glibc keeps a domain's catalog once it has opened it.
std::string DomainOf(uint32_t size) { return "raro_bench_lookup_" + std::to_string(size); }
// Lookups a flushed batch makes after the caches were flushed, and how many keys the flushed
// figure samples in a round.
constexpr size_t kFlushedBatch = 256;
constexpr size_t kFlushedSample = 8192;
// Written and read again before each flushed batch: well beyond this processor's last-level
// cache (32 MiB a core complex on these EPYC machines).
constexpr size_t kFlushBytes = 128u << 20;

// A wrong result, on stderr after what stdout holds so far.
template <class... Args>
void Complain(const char* format, Args... args) {
  fflush(stdout);
  fprintf(stderr, format, args...);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// GBK to UTF-8 by iconv; a code that GBK does not assign (the generator draws from the whole
// GB2312 grid) becomes '?'.
std::string GbkToUtf8(iconv_t cd, const std::string& gbk) {
  std::string out(gbk.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(gbk.data());
  size_t in_left = gbk.size();
  char* to = &out[0];
  size_t out_left = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0 && iconv(cd, &in, &in_left, &to, &out_left) == static_cast<size_t>(-1)) {
    const size_t skip = std::min<size_t>(in_left, static_cast<unsigned char>(*in) >= 0x80 ? 2 : 1);
    in += skip;
    in_left -= skip;
    *to++ = '?';
    --out_left;
  }
  out.resize(out.size() - out_left);
  return out;
}

void PutPoString(std::string& po, const std::string& s) {
  po += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') po += '\\';
    po += c;
  }
  po += "\"\n";
}

// Makes dir/C.UTF-8/LC_MESSAGES/<domain>.mo from the keys of `entries` and `translations` with
// msgfmt; false when that fails.
bool MakeMoFile(const std::string& dir, const std::string& domain, const std::vector<Entry>& entries,
                const std::vector<std::string>& translations) {
  std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    po += "msgid ";
    PutPoString(po, entries[i].eng);
    po += "msgstr ";
    PutPoString(po, translations[i]);
    po += '\n';
  }
  const std::string po_path = dir + "/lookup.po";
  const std::string mo_dir = dir + "/C.UTF-8/LC_MESSAGES";
  mkdir((dir + "/C.UTF-8").c_str(), 0700);
  mkdir(mo_dir.c_str(), 0700);
  if (!WriteBenchFile(po_path, po)) return false;
  const std::string command =
      "msgfmt -o '" + mo_dir + "/" + domain + ".mo' '" + po_path + "' 2>&1";
  const bool made = system(command.c_str()) == 0;
  unlink(po_path.c_str());
  return made;
}

void RemoveMoFile(const std::string& dir, const std::string& domain) {
  unlink((dir + "/C.UTF-8/LC_MESSAGES/" + domain + ".mo").c_str());
  rmdir((dir + "/C.UTF-8/LC_MESSAGES").c_str());
  rmdir((dir + "/C.UTF-8").c_str());
}

// Evicts the dictionary and the .mo file from the caches: writes and reads a block well beyond
// the last-level cache.
void FlushCaches(std::vector<unsigned char>& block) {
  for (size_t i = 0; i < block.size(); i += 64) block[i] = static_cast<unsigned char>(block[i] + 1);
  unsigned sum = 0;
  for (size_t i = 0; i < block.size(); i += 64) sum += block[i];
  block[0] = static_cast<unsigned char>(sum);  // keeps the reads
}

// Copies of `texts` one after another in *block, in their order.
std::vector<const char*> Packed(const std::vector<const char*>& texts, std::string* block) {
  size_t bytes = 0;
  for (const char* t : texts) bytes += strlen(t) + 1;
  block->assign(bytes, '\0');
  std::vector<const char*> copies;
  size_t at = 0;
  for (const char* t : texts) {
    const size_t n = strlen(t);
    memcpy(&(*block)[at], t, n);
    copies.push_back(block->data() + at);
    at += n + 1;
  }
  return copies;
}

// Lookups a second of `lookup` over `keys`, `passes` times in a row after one untimed pass, so
// that every timed lookup finds the caches warm whatever ran before; counts the wrong results.
template <class Lookup>
double WarmRate(const std::vector<const char*>& keys, int passes, Lookup lookup, size_t* wrong) {
  size_t bad = 0;
  for (const char* key : keys) bad += lookup(key) ? 0 : 1;
  const auto start = Clock::now();
  for (int p = 0; p < passes; ++p) {
    for (const char* key : keys) bad += lookup(key) ? 0 : 1;
  }
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  *wrong += bad;
  return s > 0 ? static_cast<double>(keys.size()) * passes / s : 0;
}

// The same over the first kFlushedSample keys, in batches of kFlushedBatch with the caches
// flushed before each; only the lookups are timed.
template <class Lookup>
double FlushedRate(const std::vector<const char*>& keys, std::vector<unsigned char>& block,
                   Lookup lookup, size_t* wrong) {
  const size_t n = std::min(keys.size(), kFlushedSample);
  double s = 0;
  size_t bad = 0;
  for (size_t at = 0; at < n; at += kFlushedBatch) {
    FlushCaches(block);
    const size_t end = std::min(n, at + kFlushedBatch);
    const auto start = Clock::now();
    for (size_t k = at; k < end; ++k) bad += lookup(keys[k]) ? 0 : 1;
    s += std::chrono::duration<double>(Clock::now() - start).count();
  }
  *wrong += bad;
  return s > 0 ? n / s : 0;
}

struct Row {
  std::vector<double> ours, peer, ratio, matcher;
  // One round's rates, and their ratio.
  void Add(double ours_rate, double peer_rate) {
    ours.push_back(ours_rate);
    peer.push_back(peer_rate);
    ratio.push_back(peer_rate > 0 ? ours_rate / peer_rate : 0);
  }
};

void PrintRow(uint32_t size, const char* what, const Row& row, bool judged, bool quick) {
  const double ratio = Median(row.ratio);
  printf("  %7u  %-16s %9.2f M/s %9.2f M/s %7.2f", size, what, Median(row.ours) / 1e6,
         Median(row.peer) / 1e6, ratio);
  if (!row.matcher.empty()) printf("  MatchNextPrefix %.2f M keys/s", Median(row.matcher) / 1e6);
  if (judged) printf("  (target >= 2: %s)", quick ? "quick run, not judged" : ratio >= 2 ? "met" : "missed");
  printf("\n");
}

bool RunOneSize(const LookupPeerOptions& options, uint32_t size, iconv_t cd,
                std::vector<unsigned char>& flush_block) {
  const std::vector<Entry> entries = MakeEntries(size);
  const std::string text = MakeText(entries);
  VPHStringDict dict;
  if (dict.LoadFromTXTBuffer(text.c_str()) != static_cast<int32_t>(entries.size())) {
    Complain( "raro_bench_dict: the %u-entry dictionary did not load\n", size);
    return false;
  }
  std::vector<std::string> translations;
  translations.reserve(entries.size());
  for (const Entry& e : entries) translations.push_back(GbkToUtf8(cd, e.chi));
  const std::string domain = DomainOf(size);
  if (!MakeMoFile(options.dir, domain, entries, translations)) {
    printf("  %7u  msgfmt could not make the .mo file: gettext not measured\n", size);
    return true;
  }

  // Every key once in a shuffled order; a miss for each (a letter added, or a byte put in the
  // middle) that no key equals.
  std::set<std::string> keys;
  for (const Entry& e : entries) keys.insert(e.eng);
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937_64 rng(size);
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<const char*> hits;
  std::vector<std::string> miss_texts;
  for (size_t i : order) {
    hits.push_back(entries[i].eng.c_str());
    const std::string& key = entries[i].eng;
    std::string miss = rng() % 2 == 0 ? key + "q"
                                      : key.substr(0, key.size() / 2) + "~" + key.substr(key.size() / 2);
    if (keys.count(miss) == 0) miss_texts.push_back(miss);
  }
  std::vector<const char*> apart_misses;
  for (const std::string& m : miss_texts) apart_misses.push_back(m.c_str());
  std::string hit_block, miss_block;
  const std::vector<const char*> packed_hits = Packed(hits, &hit_block);
  const std::vector<const char*> misses = Packed(apart_misses, &miss_block);

  // The matcher: each key in two pieces (all but its last byte, then that byte), where the table
  // serves that sequence to the end; the same order.
  std::vector<std::pair<std::string, std::string>> pieces;
  char out[4096];
  for (const char* key : hits) {
    const size_t n = strlen(key);
    if (n < 2) continue;
    std::string head(key, n - 1), tail(key + n - 1);
    if (dict.MatchNextPrefix(head.c_str(), out, sizeof(out)) == 1 &&
        dict.MatchNextPrefix(tail.c_str(), out, sizeof(out)) == 2) {
      pieces.emplace_back(std::move(head), std::move(tail));
    }
    dict.MakeCursorIdle();
  }

  unsetenv("LANGUAGE");
  const std::string saved_locale = setlocale(LC_ALL, nullptr);
  bool right = true;
  if (setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    printf("  %7u  no C.UTF-8 locale: gettext not measured\n", size);
    RemoveMoFile(options.dir, domain);
    return true;
  }
  bindtextdomain(domain.c_str(), options.dir.c_str());
  bind_textdomain_codeset(domain.c_str(), "UTF-8");
  textdomain(domain.c_str());

  // Every answer once, untimed: FindEntry's entry and gettext's translation are the key's.
  for (size_t k = 0; k < hits.size() && right; ++k) {
    const DictEntry* e = dict.FindEntry(hits[k]);
    const char* t = gettext(hits[k]);
    right = e != nullptr && strcmp(e->eng, hits[k]) == 0 && e->chi == entries[order[k]].chi &&
            t != hits[k] && translations[order[k]] == t;
  }
  for (size_t k = 0; k < misses.size() && right; ++k) {
    right = dict.FindEntry(misses[k]) == nullptr && gettext(misses[k]) == misses[k];
  }
  if (!right) Complain( "raro_bench_dict: a lookup of the %u-entry dictionary is wrong\n", size);

  auto find = [&dict](const char* key) { return dict.FindEntry(key) != nullptr; };
  auto find_miss = [&dict](const char* key) { return dict.FindEntry(key) == nullptr; };
  auto peer = [](const char* key) { return gettext(key) != key; };
  auto peer_miss = [](const char* key) { return gettext(key) == key; };
  auto match = [&dict, &out](const std::pair<std::string, std::string>& p) {
    return dict.MatchNextPrefix(p.first.c_str(), out, sizeof(out)) == 1 &&
           dict.MatchNextPrefix(p.second.c_str(), out, sizeof(out)) == 2;
  };
  // At least about 200,000 lookups a contender and round.
  const int passes = std::max<int>(1, static_cast<int>(200000 / std::max<size_t>(1, hits.size())));
  Row warm, flushed, missed, apart;
  size_t wrong = 0;
  const int rounds = options.quick ? 1 : options.rounds;
  for (int round = -1; round < rounds && right; ++round) {
    const double ours = WarmRate(packed_hits, passes, find, &wrong);
    const double theirs = WarmRate(packed_hits, passes, peer, &wrong);
    const double ours_apart = WarmRate(hits, passes, find, &wrong);
    const double theirs_apart = WarmRate(hits, passes, peer, &wrong);
    size_t bad_matches = 0;
    const auto start = Clock::now();
    for (int p = 0; p < passes; ++p) {
      for (const auto& piece : pieces) bad_matches += match(piece) ? 0 : 1;
    }
    const double match_s = std::chrono::duration<double>(Clock::now() - start).count();
    wrong += bad_matches;
    const double ours_missed = WarmRate(misses, passes, find_miss, &wrong);
    const double theirs_missed = WarmRate(misses, passes, peer_miss, &wrong);
    const double ours_flushed = FlushedRate(packed_hits, flush_block, find, &wrong);
    const double theirs_flushed = FlushedRate(packed_hits, flush_block, peer, &wrong);
    if (round < 0) continue;  // the warm-up
    warm.Add(ours, theirs);
    warm.matcher.push_back(match_s > 0 ? pieces.size() * passes / match_s : 0);
    missed.Add(ours_missed, theirs_missed);
    flushed.Add(ours_flushed, theirs_flushed);
    apart.Add(ours_apart, theirs_apart);
  }
  setlocale(LC_ALL, saved_locale.c_str());
  RemoveMoFile(options.dir, domain);
  if (wrong != 0) {
    Complain( "raro_bench_dict: %zu timed lookups of the %u-entry dictionary were wrong\n",
            wrong, size);
    right = false;
  }
  if (!right) return false;
  PrintRow(size, "warm hits", warm, true, options.quick);
  PrintRow(size, "flushed hits", flushed, false, options.quick);
  PrintRow(size, "misses", missed, true, options.quick);
  PrintRow(size, "hits, keys apart", apart, false, options.quick);
  printf("  %7u  (%zu misses; MatchNextPrefix: %zu of the keys in two pieces, the same order)\n",
         size, misses.size(), pieces.size());
  return true;
}

}  // namespace

bool RunLookupPeer(const LookupPeerOptions& options) {
  printf("\nlookups beside glibc gettext() over a .mo file by msgfmt from the same keys (C.UTF-8), "
         "each key once in a shuffled order; medians of %d rounds, ratio FindEntry/gettext; "
         "flushed: up to %zu lookups a round in batches of %zu, %zu MiB written and read before each\n",
         options.quick ? 1 : options.rounds, kFlushedSample, kFlushedBatch, kFlushBytes >> 20);
  printf("  %7s  %-16s %13s %13s %7s\n", "keys", "case", "FindEntry", "gettext", "ratio");
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    printf("  no GBK converter: gettext not measured\n");
    return true;
  }
  std::vector<unsigned char> flush_block(kFlushBytes, 1);
  bool right = true;
  for (uint32_t size : options.sizes) right &= RunOneSize(options, size, cd, flush_block);
  iconv_close(cd);
  return right;
}

#else

bool RunLookupPeer(const LookupPeerOptions&) {
  printf("\nlookups beside gettext(): not measured (the peer is glibc's gettext)\n");
  return true;
}

#endif
