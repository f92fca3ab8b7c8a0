// The printf directives of keys and translations: which keys are C format strings (against
// gettext's xgettext, where it runs), and which translations give printf other arguments than
// their keys (against msgfmt --check, where it runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/tool/ToolRunner.h"
#include "raro-rev/dict/PrintfDirectives.h"

namespace raro_test {
namespace {

// Why xgettext and msgfmt cannot run here, or empty.
std::string GettextMissing() {
  return ProgramsMissing({"xgettext", "msgfmt"}, "Debian's gettext package");
}

struct KeyRow {
  std::string key;
  bool format;  // what xgettext marks c-format
};

// GBK: 得分 (score), 的, 金币 (coins), and 乨, whose second byte is 'd'.
const char kScoreGbk[] = "\xB5\xC3\xB7\xD6";
const char kOfGbk[] = "\xB5\xC4";
const char kCoinsGbk[] = "\xBD\xF0\xB1\xD2";
const char kTrailDGbk[] = "\x81\x64";

std::vector<KeyRow> Keys() {
  return {
      {"Start", false},
      {"%d", true},
      {"%s", true},
      {"%%", true},  // a directive, though it takes no argument
      {"50%% off", true},
      {"100%", false},  // ends in the middle of a directive
      {"%1$s %2$s", true},
      {"%5.2f", true},
      {"100% natural", true},  // "% n": a space flag and the conversion n
      {"100% sure", true},     // "% s"
      {"%5%", false},          // a '%' behind a width: more likely a literal
      {"%1$%", false},
      {"%y", false},
      {"%Id", false},  // the 'I' flag is for translations only
      {"%1$s %s", false},
      {"%2$s", false},  // argument 1 never taken
      {"%1$d %1$s", false},
      {"%1$d %1$d", true},
      {"%0$d", false},
      {"%ld %hhd %zu %jd %td %Lf %qd %Zd %lc %ls %C %S %p %n %m", true},
      {"%*d %.*s %-+ #0'8.3e", true},
      {"%1$*2$d", true},
      {"%<PRId64> and %<PRIxLEAST16>", true},
      {"%<PRId63>", false},
      {"%<PRIuFAST32> %<PRIdMAX> %<PRIXPTR>", true},
      {"%<PRIdLEASTFAST8>", false},
      {"%<PRIuMAXPTR>", false},
      {"%<PRIdMAX", false},
      {std::string(kScoreGbk) + "%d", true},
      {std::string("%s") + kOfGbk + "%d", true},
      {std::string("100%") + kScoreGbk, false},  // '%' and a GBK character: no conversion
      {std::string(kTrailDGbk) + "%" + kTrailDGbk, false},
      {std::string(kTrailDGbk) + "%s" + kTrailDGbk, true},
      {"\xA3\xA5" "d", false},  // the full-width percent sign holds no '%' byte
  };
}

TEST(PrintfDirectives, KeysAreFormatStringsAsXgettextMarksThem) {
  for (const KeyRow& row : Keys()) {
    EXPECT_EQ(IsPrintfFormat(row.key), row.format) << row.key;
  }
  PrintfFormat f = ReadPrintfFormat("%s has %*d and %%", false);
  ASSERT_TRUE(f.valid);
  EXPECT_EQ(f.directives, 3u);
  ASSERT_EQ(f.arguments.size(), 3u);
  EXPECT_EQ(f.arguments[0].kind, "string");
  EXPECT_EQ(f.arguments[1].kind, "int");
  EXPECT_EQ(f.arguments[1].directive, "%*d");
  EXPECT_EQ(f.arguments[2].kind, "int");
  f = ReadPrintfFormat("%2$lu of %1$s", false);
  ASSERT_TRUE(f.valid);
  EXPECT_TRUE(f.numbered);
  ASSERT_EQ(f.arguments.size(), 2u);
  EXPECT_EQ(f.arguments[0].directive, "%1$s");
  EXPECT_EQ(f.arguments[1].kind, "unsigned long");
  EXPECT_TRUE(ReadPrintfFormat("%Id", true).valid);

  // xgettext of this system reads the same keys from a C source (in GBK, as --from-code says).
  SKIP_REST_IF_MISSING(GettextMissing());
  TempDir dir;
  std::string source;
  for (const KeyRow& row : Keys()) source += "_(\"" + row.key + "\");\n";
  WriteBytes(dir.Path("keys.c"), source);
  ToolRun run = RunProgram({"xgettext", "-k_", "--from-code=GBK", "--no-location", "-o",
                            dir.Path("keys.pot"), dir.Path("keys.c")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each message after the header, in source order: whether its flags say c-format.
  std::vector<bool> marked;
  const std::string pot = ReadBytes(dir.Path("keys.pot"));
  size_t at = pot.find("\n\n");
  while (at != std::string::npos) {
    const size_t end = pot.find("\n\n", at + 2);
    const std::string entry = pot.substr(at + 2, end == std::string::npos ? end : end - at - 2);
    if (entry.find("msgid") != std::string::npos) {
      marked.push_back(entry.find("#, c-format") != std::string::npos);
    }
    at = end;
  }
  ASSERT_EQ(marked.size(), Keys().size()) << pot;
  for (size_t i = 0; i < marked.size(); ++i) {
    EXPECT_EQ(marked[i], Keys()[i].format) << "xgettext differs on " << Keys()[i].key;
  }
}

struct PairRow {
  std::string key, translation;
  const char* found;  // a part of what and todo, nullptr for no mismatch
};

std::vector<PairRow> Pairs() {
  return {
      {"%d items", "%d x", nullptr},
      {"Got %d coins", "coins", "takes no argument where the key takes 1 (%d)"},
      {"%s", "%s %s", "takes 2 arguments (%s, %s) where the key takes 1 (%s)"},
      {"%s has %d", "%d has %s",
       "has the key's directives in another order (%d, %s where the key has %s, %d)"},
      {"%s has %d", "%2$d has %1$s", nullptr},
      {"%1$s %2$s", "%2$s %1$s", nullptr},
      {"%1$s to %2$d", "%1$d to %2$s", "takes argument 1 as an int (%1$d) where the key's %1$s"},
      {"%5.2f s", "%e s", nullptr},
      {"%5.2f s", "%d s", "takes argument 1 as an int (%d) where the key's %5.2f takes a double"},
      {"%lf", "%f", nullptr},
      {"%Lf", "%f", "as a double (%f) where the key's %Lf takes a long double"},
      {"%ld", "%d", "where the key's %ld takes a long"},
      {"%d", "%i", nullptr},
      {"%d", "%Id", nullptr},
      {"%d", "%u", "as an unsigned int (%u)"},
      {"%x", "%u", nullptr},
      {"%c", "%lc", "as a wide character"},
      {"%zu", "%lu", "as an unsigned long"},
      {"%<PRId64>", "%lld", "takes argument 1 as a long long (%lld)"},
      {"%<PRId64>", "%<PRIi64>", nullptr},
      {"%<PRIdMAX>", "%jd", nullptr},
      {"%<PRIuLEAST8>", "%<PRIuFAST8>", "as a uint_fast8_t (%<PRIuFAST8>) where the key's %<PRIuLEAST8> takes a uint_least8_t"},
      {"%*d", "%d %d", nullptr},
      {"%d", "%1$d %1$d", nullptr},
      {"%d", "%1$d %d", "no valid printf format, unlike its key: the text names some arguments"},
      {"%%", "100%", "no valid printf format, unlike its key: the text ends in the middle"},
      {"%%", "100 percent", nullptr},  // no argument either way
      {"Score: %d%%", "%d%", "no valid printf format"},
      {"%d", "%%d", "takes no argument where the key takes 1"},
      {"%d", "% d", nullptr},
      {"100%", "%d", nullptr},  // no format string: not compared
      {"%d", "", nullptr},      // untranslated
      {std::string(kScoreGbk) + "%d", std::string("%d") + kScoreGbk, nullptr},
      {std::string(kCoinsGbk) + " %s", kCoinsGbk, "takes no argument where the key takes 1 (%s)"},
      {std::string("%s") + kOfGbk + "%d", std::string("%d") + kOfGbk + "%s",
       "number them to reorder them: %2$d, %1$s"},
      {"%d coins", std::string("%") + kCoinsGbk, "directive 1 ends in a character"},
      {std::string(kTrailDGbk) + "%s", std::string("%s") + kTrailDGbk, nullptr},
  };
}

// Every text cut at every byte, in a buffer of exactly its size, so that a read past the end
// is one outside the buffer (which the sanitizer build reports): a directive cut short is no
// format, never a read beyond the text.
TEST(PrintfDirectives, TextsCutAtEveryByteAreReadWithinThem) {
  std::vector<std::string> texts;
  for (const KeyRow& row : Keys()) texts.push_back(row.key);
  texts.push_back("%1$*2$.*3$lld %<PRIdLEAST64> %'-+ #012.5Lf %%");
  for (const std::string& text : texts) {
    for (size_t n = 0; n <= text.size(); ++n) {
      std::unique_ptr<char[]> exact(new char[n == 0 ? 1 : n]);
      std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), exact.get());
      const std::string_view cut(exact.get(), n);
      for (bool translation : {false, true}) {
        const PrintfFormat f = ReadPrintfFormat(cut, translation);
        EXPECT_EQ(f.valid, f.invalid.empty()) << text.substr(0, n);
      }
      ComparePrintfDirectives(text, cut);
    }
  }
}

TEST(PrintfDirectives, TranslationsThatGivePrintfOtherArgumentsAreFound) {
  for (const PairRow& row : Pairs()) {
    SCOPED_TRACE(row.key + " / " + row.translation);
    const PrintfMismatch m = ComparePrintfDirectives(row.key, row.translation);
    EXPECT_EQ(m.found, row.found != nullptr) << m.what;
    if (row.found != nullptr) {
      EXPECT_NE((m.what + "; " + m.todo).find(row.found), std::string::npos) << m.what;
      EXPECT_FALSE(m.todo.empty());
    }
  }

  // msgfmt --check of this system refuses exactly the pairs found, in a PO file of c-format
  // messages (UTF-8, as export-po writes them).
  SKIP_REST_IF_MISSING(GettextMissing());
  TempDir dir;
  std::string po =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=GBK\\n\"\n\n";
  std::vector<size_t> line_of;  // each pair's msgstr line
  size_t line = 4;
  std::vector<PairRow> pairs;
  for (const PairRow& row : Pairs()) {
    if (!IsPrintfFormat(row.key) || row.translation.empty()) continue;
    pairs.push_back(row);
    po += "#, c-format\nmsgctxt \"" + std::to_string(pairs.size()) + "\"\nmsgid \"" + row.key +
          "\"\nmsgstr \"" + row.translation + "\"\n\n";
    line_of.push_back(line + 3);
    line += 5;
  }
  WriteBytes(dir.Path("pairs.po"), po);
  ToolRun run = RunProgram({"msgfmt", "--check-format", "-o", dir.Path("pairs.mo"),
                            dir.Path("pairs.po")});
  std::set<size_t> refused;
  for (const std::string& error : SplitLines(run.err)) {
    // "FOLDER/pairs.po:12: ...", the folder as msgfmt names it.
    const size_t at = error.find("pairs.po:");
    if (at == std::string::npos || !isdigit(static_cast<unsigned char>(error[at + 9]))) continue;
    refused.insert(std::stoul(error.substr(at + 9)));
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(refused.count(line_of[i]) == 1, pairs[i].found != nullptr)
        << "msgfmt differs on " << pairs[i].key << " / " << pairs[i].translation << "\n"
        << run.err;
  }
}

}  // namespace
}  // namespace raro_test
