// The manual page and the bash completion of raro-rev, written from the parser's own command tree
// so that neither can name a command or an option the tool does not have, or miss one it has.
// The build runs `raro-rev help-docs man` and `raro-rev help-docs bash-completion` (a command the
// help does not list) and installs what they print.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>

// roff for man(1): the synopsis, each command (dict's own commands as "dict NAME") with its
// description, its arguments and options, and the text of its --help footer.
void WriteManPage(const CLI::App& app, const char* version, std::ostream& out);

// A bash script that completes the commands at each level, each command's options, and file
// names where a command takes a file.
void WriteBashCompletion(const CLI::App& app, std::ostream& out);

// The hidden command `help-docs FORMAT` on `app`: prints one of the two for FORMAT "man" or
// "bash-completion". Add it after every other command.
void AddHelpDocs(CLI::App& app, const char* version, int& status);

// The help's placeholders in plain words: an argument is its name alone ("INDEX_IN", not
// "INDEX_IN TEXT REQUIRED"), a text option's value is named after it ("--out OUT"). Call on the
// whole tree once it is built.
void PlainPlaceholders(CLI::App& app);
