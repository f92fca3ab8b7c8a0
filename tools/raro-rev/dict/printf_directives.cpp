/*
 * Reads the printf directives of a text into the list of arguments they take, and explains how a
 * translation's list departs from its key's. ReadPrintfFormat scans the text once, collecting one
 * record per argument taken, and then puts the records in argument order, merging repeated
 * numbers. ComparePrintfDirectives runs it on both texts and compares the kinds as strings, place
 * by place, so two kinds agree just when their names do. A key that does not read as a plausible
 * format is not compared at all.
 */
#include "raro-rev/dict/PrintfDirectives.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An argument as a directive names it: by number (1 and up) or, 0, the next one.
struct Taken {
  uint64_t number;
  std::string kind;
  std::string directive;
};

// Reads the digits at text[*at] and a '$' behind them: true with *number and *at behind the '$'.
// Without the '$', *at stays. A number too large for any argument list saturates.
bool ReadArgumentNumber(std::string_view text, size_t* at, uint64_t* number) {
  size_t i = *at;
  uint64_t n = 0;
  while (i < text.size() && IsDigit(text[i])) {
    // Clamping at each step keeps n * 10 + 9 well within 64 bits, however many digits follow.
    n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(text[i] - '0'), UINT32_MAX);
    ++i;
  }
  // In "%5d" the 5 has no '$' behind it, so *at stays on the 5 and the caller reads it again as
  // the width.
  if (i == *at || i >= text.size() || text[i] != '$') return false;
  *at = i + 1;
  *number = n;
  return true;
}

// The size modifiers a conversion may carry, as gettext tells them apart.
enum class Size { kNone, kChar, kShort, kLong, kLongLong, kIntmax, kSize, kPtrdiff };

// Signedness is part of the name, so "%d" and "%u" count as different kinds although both take an
// integer of the same size.
std::string IntegerKind(Size size, bool is_unsigned) {
  switch (size) {
    case Size::kChar: return is_unsigned ? "unsigned char" : "signed char";
    case Size::kShort: return is_unsigned ? "unsigned short" : "short";
    case Size::kLong: return is_unsigned ? "unsigned long" : "long";
    case Size::kLongLong: return is_unsigned ? "unsigned long long" : "long long";
    case Size::kIntmax: return is_unsigned ? "uintmax_t" : "intmax_t";
    case Size::kSize: return is_unsigned ? "size_t" : "ssize_t";
    case Size::kPtrdiff: return is_unsigned ? "unsigned ptrdiff_t" : "ptrdiff_t";
    case Size::kNone: break;
  }
  return is_unsigned ? "unsigned int" : "int";
}

// An ISO C 99 <inttypes.h> macro as a msgid writes it, "<PRId64>", from text[*at] (the '<'):
// true with its kind ("int64_t") and *at behind the '>'.
bool ReadInttypesMacro(std::string_view text, size_t* at, std::string* kind) {
  std::string_view rest = text.substr(*at);
  // The length test guards rest[4] below when the text ends right after "<PRI".
  if (rest.substr(0, 4) != "<PRI" || rest.size() < 5) return false;
  const char conversion = rest[4];
  bool is_unsigned = false;
  if (conversion == 'u' || conversion == 'o' || conversion == 'x' || conversion == 'X') {
    is_unsigned = true;
  } else if (conversion != 'd' && conversion != 'i') {
    return false;
  }
  // "<PRIuLEAST16>" leaves "LEAST16>" here: the prefix becomes "_least", the bits 16, and the kind
  // "uint_least16_t".
  std::string_view name = rest.substr(5);
  std::string type;
  if (name.substr(0, 3) == "MAX" || name.substr(0, 3) == "PTR") {
    type = name[0] == 'M' ? "intmax_t" : "intptr_t";
    name.remove_prefix(3);
  } else {
    std::string prefix;  // "_least" or "_fast"
    if (name.substr(0, 5) == "LEAST") {
      prefix = "_least";
      name.remove_prefix(5);
    } else if (name.substr(0, 4) == "FAST") {
      prefix = "_fast";
      name.remove_prefix(4);
    }
    for (const char* bits : {"8", "16", "32", "64"}) {
      const std::string_view b(bits);
      // The test for an empty type stops after one match; without it, "816" would be taken as 8
      // and then as 16.
      if (type.empty() && name.substr(0, b.size()) == b) {
        type = "int" + prefix + std::string(b) + "_t";
        name.remove_prefix(b.size());
      }
    }
    if (type.empty()) return false;
  }
  // What remains must start with the '>', so its distance from the end of the text gives the
  // position to go on from.
  if (name.empty() || name[0] != '>') return false;
  *kind = (is_unsigned ? "u" : "") + type;
  *at = text.size() - name.size() + 1;
  return true;
}

// The kind of argument that conversion `c` with `size` takes; "" for one that takes none ("%%",
// glibc's "%m"); false for no conversion.
bool ConversionKind(char c, Size size, std::string* kind) {
  // For characters and strings, any long modifier selects the wide kind.
  const bool wide = size == Size::kLong || size == Size::kLongLong;
  switch (c) {
    case '%':
    case 'm': *kind = ""; return true;
    case 'c': *kind = wide ? "wide character" : "character"; return true;
    case 'C': *kind = "wide character"; return true;
    case 's': *kind = wide ? "wide string" : "string"; return true;
    case 'S': *kind = "wide string"; return true;
    case 'd':
    case 'i': *kind = IntegerKind(size, false); return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X': *kind = IntegerKind(size, true); return true;
    // A single 'l' changes nothing here, so "%lf" is a double like "%f"; 'L', 'q' and "ll" all
    // arrive as kLongLong and give a long double.
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      *kind = size == Size::kLongLong ? "long double" : "double";
      return true;
    case 'p': *kind = "pointer"; return true;
    case 'n': *kind = "pointer to " + IntegerKind(size, false); return true;
    default: return false;
  }
}

// The directive text as a message shows it: "%d", or "%" and the first bytes of a long one.
std::string Shown(std::string_view text, size_t from, size_t to) {
  std::string_view d = text.substr(from, to - from);
  // The 21 bytes and the three dots make 24, so a shortened directive is no longer than the
  // longest one shown whole.
  return d.size() <= 24 ? std::string(d) : std::string(d.substr(0, 21)) + "...";
}

PrintfFormat Invalid(std::string why) {
  PrintfFormat format;
  format.invalid = std::move(why);
  return format;
}

// "an int", "a string", "a uint64_t".
std::string Article(const std::string& kind) {
  const char c = kind.empty() ? 'x' : kind[0];
  // "unsigned int" takes "an", but the "uint" names are spoken with a consonant first and take
  // "a".
  const bool vowel = (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u') &&
                     kind.compare(0, 4, "uint") != 0;
  return (vowel ? "an " : "a ") + kind;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "%s, %d": the directives that take the arguments, in argument order.
std::string DirectiveList(const PrintfFormat& format) {
  std::string list;
  for (const PrintfArgument& a : format.arguments) {
    list += (list.empty() ? "" : ", ") + a.directive;
  }
  return list.empty() ? "none" : list;
}

}  // namespace

PrintfFormat ReadPrintfFormat(std::string_view text, bool translation) {
  PrintfFormat format;
  std::vector<Taken> taken;
  // Both counts being above zero means the text mixes the two styles, which take reports by
  // returning false.
  size_t numbered = 0, unnumbered = 0;
  // Each argument a directive takes, with the mixing of numbered and unnumbered ones refused.
  auto take = [&](uint64_t number, std::string kind, std::string directive) {
    (number > 0 ? numbered : unnumbered) += 1;
    taken.push_back({number, std::move(kind), std::move(directive)});
    return numbered == 0 || unnumbered == 0;
  };
  const char* const kMixed =
      "the text names some arguments by number (%1$s) and takes others in turn (%s)";
  for (size_t i = 0; i < text.size();) {
    // In GBK and in UTF-8 the byte of '%' does not occur inside a longer character, so scanning
    // byte by byte finds real percent signs.
    if (text[i] != '%') {
      ++i;
      continue;
    }
    const size_t start = i++;
    // "%%" counts as a directive too, so the numbers in the messages count every directive in the
    // text, not just those that take an argument.
    ++format.directives;
    uint64_t number = 0;
    if (ReadArgumentNumber(text, &i, &number) && number == 0) {
      return Invalid("directive " + std::to_string(format.directives) + " names argument 0");
    }
    // 'I' is glibc's flag for the locale's own digits, accepted in a translation but not in a key.
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '+' || text[i] == '-' || text[i] == '#' ||
            text[i] == '0' || text[i] == '\'' || (translation && text[i] == 'I'))) {
      ++i;
    }
    // A width or a precision of '*' takes an int argument of its own, ahead of the directive's.
    std::vector<uint64_t> star_numbers;
    // The first pass reads the width, the second a precision, which needs its '.' to be there. In
    // "%-*.3d" the first finds the '*' and the second skips the 3.
    for (int part = 0; part < 2; ++part) {
      if (part == 1) {
        if (i >= text.size() || text[i] != '.') break;
        ++i;
      }
      if (i < text.size() && text[i] == '*') {
        ++i;
        uint64_t star = 0;
        if (ReadArgumentNumber(text, &i, &star) && star == 0) {
          return Invalid("directive " + std::to_string(format.directives) +
                         " names argument 0 for its " + (part == 0 ? "width" : "precision"));
        }
        // Without a number behind the '*', star is still 0, which means the next argument in turn.
        star_numbers.push_back(star);
      } else {
        while (i < text.size() && IsDigit(text[i])) ++i;
      }
    }
    std::string kind;
    // The macro stands for both size and conversion, so this branch reads no modifiers and no
    // conversion character.
    if (i < text.size() && text[i] == '<') {
      if (!ReadInttypesMacro(text, &i, &kind)) {
        return Invalid("directive " + std::to_string(format.directives) +
                       " names no <inttypes.h> macro (such as <PRId64>)");
      }
    } else {
      Size size = Size::kNone;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'h') {
          // A second 'h' turns short into char, as a second 'l' below turns long into long long;
          // otherwise the last modifier read decides.
          size = size == Size::kShort || size == Size::kChar ? Size::kChar : Size::kShort;
        } else if (c == 'l') {
          size = size == Size::kLong || size == Size::kLongLong ? Size::kLongLong : Size::kLong;
        } else if (c == 'L' || c == 'q') {
          size = Size::kLongLong;
        } else if (c == 'j') {
          size = Size::kIntmax;
        } else if (c == 'z' || c == 'Z') {
          size = Size::kSize;
        } else if (c == 't') {
          size = Size::kPtrdiff;
        } else {
          break;
        }
      }
      // Covers a text such as "100%", and keeps text[i] below within bounds.
      if (i >= text.size()) return Invalid("the text ends in the middle of a directive");
      if (!ConversionKind(text[i], size, &kind)) {
        // A byte outside printable ASCII may be half of a GBK character, so the message says "a
        // character" instead of printing it.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        return Invalid("directive " + std::to_string(format.directives) + " ends in " +
                       (c >= 0x20 && c < 0x7F ? "'" + std::string(1, text[i]) + "'"
                                              : std::string("a character")) +
                       ", which is no printf conversion (a percent sign alone is written %%)");
      }
      // "%%" is the percent sign; a '%' behind anything else ("%2%") is one by accident.
      if (text[i] == '%' && text[i - 1] != '%') format.unlikely = true;
      ++i;
    }
    const std::string directive = Shown(text, start, i);
    // The '*' arguments are recorded before the converted value, as printf takes them: "%*d"
    // yields two ints, both shown as "%*d".
    for (uint64_t star : star_numbers) {
      if (!take(star, "int", directive)) return Invalid(kMixed);
    }
    // An empty kind takes no argument, so "%%" and "%m" add no record.
    if (!kind.empty() && !take(number, kind, directive)) return Invalid(kMixed);
  }
  // Mixing was refused above, so here each record has a number. "%2$s %1$d %2$s" sorts to 1, 2, 2
  // and gives an int and a string; the stable sort lets the directive that comes first in the text
  // represent a repeated argument.
  if (numbered > 0) {
    std::stable_sort(taken.begin(), taken.end(),
                     [](const Taken& a, const Taken& b) { return a.number < b.number; });
    for (size_t k = 0; k < taken.size(); ++k) {
      const Taken& t = taken[k];
      if (k > 0 && t.number == taken[k - 1].number) {
        if (t.kind != taken[k - 1].kind) {
          return Invalid("argument " + std::to_string(t.number) + " is taken as " +
                         Article(taken[k - 1].kind) + " and as " + Article(t.kind));
        }
        continue;
      }
      // Numbers must run from 1 without a gap: "%1$s %3$s" fails at 3, where 2 was due, because
      // printf cannot step over an argument whose type it is not told.
      if (t.number != format.arguments.size() + 1) {
        return Invalid("the text takes argument " + std::to_string(t.number) +
                       " but not argument " + std::to_string(format.arguments.size() + 1));
      }
      format.arguments.push_back({t.kind, t.directive});
    }
  } else {
    for (Taken& t : taken) format.arguments.push_back({std::move(t.kind), std::move(t.directive)});
  }
  format.valid = true;
  format.numbered = numbered > 0;
  return format;
}

// A key holding just "%%" passes, as a format that takes no argument, so its translation is
// checked too.
bool IsPrintfFormat(std::string_view key) {
  if (key.find('%') == std::string_view::npos) return false;
  const PrintfFormat format = ReadPrintfFormat(key, false);
  return format.valid && format.directives > 0 && !format.unlikely;
}

PrintfMismatch ComparePrintfDirectives(std::string_view key, std::string_view translation) {
  PrintfMismatch mismatch;
  // An empty translation has nothing to check, and found stays false as for a match.
  if (translation.empty() || !IsPrintfFormat(key)) return mismatch;
  const PrintfFormat want = ReadPrintfFormat(key, false);
  const PrintfFormat have = ReadPrintfFormat(translation, true);
  const std::string keys = DirectiveList(want);
  // Set ahead of the checks, so each return that reports a difference carries it; the one path
  // where all kinds agree clears it again.
  mismatch.found = true;
  if (!have.valid) {
    mismatch.what = "is no valid printf format, unlike its key: " + have.invalid;
    mismatch.todo = "write the key's directives (" + keys + ") into it, and a percent sign as %%";
    return mismatch;
  }
  const size_t n = want.arguments.size();
  // Settling the count first lets the loops below index both lists up to n.
  if (have.arguments.size() != n) {
    mismatch.what = (have.arguments.empty()
                         ? std::string("takes no argument")
                         : "takes " + Plural(have.arguments.size(), "argument", "arguments") +
                               " (" + DirectiveList(have) + ")") +
                    " where the key takes " + std::to_string(n) + " (" + keys +
                    "): printf is given the key's arguments";
    mismatch.todo = "give it the key's directives: " + keys;
    return mismatch;
  }
  // n stands for no difference, which also covers two texts that take no argument.
  size_t first = n;
  for (size_t k = 0; k < n && first == n; ++k) {
    if (have.arguments[k].kind != want.arguments[k].kind) first = k;
  }
  if (first == n) {
    mismatch.found = false;
    return mismatch;
  }
  // The key's directives in another order: numbering them ("%2$d") is how to reorder them.
  std::vector<size_t> argument_of(n, n);  // each translation argument's key argument
  std::vector<char> used(n, 0);
  // A translation that already numbers its arguments has chosen their order, so advice to number
  // them would not help.
  bool reordered = !have.numbered;
  for (size_t k = 0; k < n && reordered; ++k) {
    // Each argument claims the first unused key argument of its kind. Key "%s %d" and translation
    // "%d %s" give the places 1 and 0, and so the advice "%2$d, %1$s". With equal counts, a match
    // for every argument means the kinds are the same and just their order differs.
    for (size_t j = 0; j < n && argument_of[k] == n; ++j) {
      if (!used[j] && want.arguments[j].kind == have.arguments[k].kind) {
        used[j] = 1;
        argument_of[k] = j;
      }
    }
    reordered = argument_of[k] != n;
  }
  if (reordered) {
    bool stars = false;  // a '*' takes an argument of its own, which the numbering must name too
    for (const PrintfArgument& a : have.arguments) {
      stars = stars || a.directive.find('*') != std::string::npos;
    }
    std::string numbered_list;
    for (size_t k = 0; k < n; ++k) {
      const std::string& d = have.arguments[k].directive;
      // substr(1) drops the directive's own '%', which is written anew ahead of the number.
      numbered_list += (k == 0 ? "" : ", ") + std::string("%") +
                       std::to_string(argument_of[k] + 1) + "$" + d.substr(1);
    }
    mismatch.what = "has the key's directives in another order (" + DirectiveList(have) +
                    " where the key has " + keys +
                    "), but printf is given the arguments in the key's order";
    mismatch.todo = stars ? "number them to reorder them (%2$d takes argument 2)"
                          : "number them to reorder them: " + numbered_list;
    return mismatch;
  }
  // The kinds themselves differ, not just their order; the first place where they do is the one
  // reported.
  const PrintfArgument& w = want.arguments[first];
  const PrintfArgument& h = have.arguments[first];
  mismatch.what = "takes argument " + std::to_string(first + 1) + " as " + Article(h.kind) +
                  " (" + h.directive + ") where the key's " + w.directive + " takes " +
                  Article(w.kind);
  mismatch.todo = "give it the key's directives: " + keys;
  return mismatch;
}
