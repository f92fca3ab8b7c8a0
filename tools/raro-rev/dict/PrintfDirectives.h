// The printf directives of a text ("%d", "%5.2f", "%2$s", "%%"), read as gettext reads a C format
// string: which keys xgettext would mark `c-format`, and whether a translation gives printf the
// arguments its key's directives take, as msgfmt --check compares them.
//
// Texts are bytes, and may be ASCII, UTF-8 or GBK alike: '%' (0x25) and every byte a directive
// is made of are ASCII, a UTF-8 multibyte character has no ASCII byte, and the second byte of a
// GBK character is 0x40 or above, never '%', a digit, '$', '*', '.' or a flag. So a '%' byte is
// always the character '%', and the byte behind a directive's last ASCII byte always begins a
// character: a character that is not ASCII there ends the directive as no conversion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One argument that a format string has printf take.
struct PrintfArgument {
  std::string kind;       // what printf takes: "int", "unsigned long", "double", "string", ...
  std::string directive;  // the first directive that takes it, as the text writes it ("%*d" for
                          // the width of one)
};

// What a format string holds.
struct PrintfFormat {
  bool valid = false;   // false: printf cannot be given the text as a format; `invalid` says why
  std::string invalid;  // "the text ends in the middle of a directive", ...
  size_t directives = 0;  // every directive, "%%" too
  // A directive such as "%2%" or "%1$%": a text of literal percent signs far more likely than a
  // format, which xgettext therefore does not mark.
  bool unlikely = false;
  bool numbered = false;                  // the arguments are named by number ("%2$d")
  std::vector<PrintfArgument> arguments;  // argument 1 first
};

// Reads `text` as a C format string. `translation`: the text is a translation, which may hold
// the 'I' flag (locale digits) that a key may not.
PrintfFormat ReadPrintfFormat(std::string_view text, bool translation);

// Whether xgettext marks `key` c-format: a valid format string with at least one directive and
// none like "%2%". ("100%" is not one, "%%" and "100% natural" are: "% n" is a directive.)
bool IsPrintfFormat(std::string_view key);

// How a translation differs from its key as printf sees them, when it does.
struct PrintfMismatch {
  bool found = false;
  std::string what;  // read after "the translation": "takes 1 argument (%s) where the key ..."
  std::string todo;  // what to do about it
};

// Compares the directives of `translation` with those of `key` as msgfmt --check does for a
// c-format message: nothing found when the key is no format string (IsPrintfFormat) or the
// translation is empty; else a translation that is no valid format, takes another number of
// arguments, or takes an argument as another kind (with the key's directives merely reordered
// told as such) is found.
PrintfMismatch ComparePrintfDirectives(std::string_view key, std::string_view translation);
