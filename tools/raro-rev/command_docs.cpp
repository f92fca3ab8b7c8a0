#include "raro-rev/CommandDocs.h"

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

// The commands a person sees: a command the help does not list (its group is empty) is left out.
std::vector<const CLI::App*> VisibleCommands(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
}

std::vector<const CLI::Option*> Positionals(const CLI::App& app) {
  return app.get_options([](const CLI::Option* o) { return o->get_positional(); });
}

std::vector<const CLI::Option*> NamedOptions(const CLI::App& app) {
  return app.get_options([](const CLI::Option* o) { return o->nonpositional(); });
}

// "-h, --help" or "--out NEW".
std::string OptionWords(const CLI::Option& o) {
  std::string words;
  for (const std::string& s : o.get_snames()) words += (words.empty() ? "-" : ", -") + s;
  for (const std::string& l : o.get_lnames()) words += (words.empty() ? "--" : ", --") + l;
  if (o.get_type_size() > 0 && !o.get_type_name().empty()) words += " " + o.get_type_name();
  return words;
}

// Text set in roff: a backslash is "\e", a hyphen "\-" (so that copied options keep their
// hyphens), and a line that would start with a control character starts with "\&".
std::string Roff(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

void WriteCommandSection(const CLI::App& command, const std::string& path, std::ostream& out) {
  std::string usage = path;
  if (!NamedOptions(command).empty()) usage += " [OPTIONS]";
  for (const CLI::Option* p : Positionals(command)) usage += " " + p->get_name();
  if (!VisibleCommands(command).empty()) usage += " COMMAND";
  out << ".SS \"" << Roff(usage) << "\"\n" << Roff(command.get_description()) << "\n";
  for (const CLI::Option* p : Positionals(command)) {
    out << ".TP\n.B " << Roff(p->get_name()) << "\n" << Roff(p->get_description()) << "\n";
  }
  for (const CLI::Option* o : NamedOptions(command)) {
    out << ".TP\n.B " << Roff(OptionWords(*o)) << "\n" << Roff(o->get_description()) << "\n";
  }
  if (!command.get_footer().empty()) out << ".PP\n" << Roff(command.get_footer()) << "\n";
  for (const CLI::App* sub : VisibleCommands(command)) {
    WriteCommandSection(*sub, path + " " + sub->get_name(), out);
  }
}

// One case of the completion's table: the command path ("", "dict", "dict show"), the words
// that may follow it (its commands), and its options.
void WriteCompletionCases(const CLI::App& command, const std::string& path, std::ostream& out) {
  std::string commands, options;
  for (const CLI::App* sub : VisibleCommands(command)) {
    commands += (commands.empty() ? "" : " ") + sub->get_name();
  }
  for (const CLI::Option* o : NamedOptions(command)) {
    for (const std::string& l : o->get_lnames()) options += (options.empty() ? "--" : " --") + l;
  }
  out << "    \"" << path << "\") commands=\"" << commands << "\" options=\"" << options
      << "\" ;;\n";
  for (const CLI::App* sub : VisibleCommands(command)) {
    WriteCompletionCases(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(),
                         out);
  }
}

}  // namespace

void WriteManPage(const CLI::App& app, const char* version, std::ostream& out) {
  std::string summary = app.get_description();
  const std::string own_name = "raro-rev: ";
  if (summary.compare(0, own_name.size(), own_name) == 0) summary.erase(0, own_name.size());
  out << ".TH RARO\\-REV 1 \"\" \"raro-rev " << version << "\" \"User Commands\"\n"
      << ".SH NAME\nraro\\-rev \\- " << Roff(summary) << "\n"
      << ".SH SYNOPSIS\n.B raro\\-rev\nCOMMAND [OPTIONS] ARGUMENTS...\n"
      << ".br\n.B raro\\-rev\n\\-\\-help | \\-\\-version\n";
  if (!app.get_footer().empty()) out << ".SH DESCRIPTION\n" << Roff(app.get_footer()) << "\n";
  out << ".SH COMMANDS\n";
  for (const CLI::App* sub : VisibleCommands(app)) {
    WriteCommandSection(*sub, "raro-rev " + sub->get_name(), out);
  }
  out << ".SH OPTIONS\n";
  for (const CLI::Option* o : NamedOptions(app)) {
    out << ".TP\n.B " << Roff(OptionWords(*o)) << "\n" << Roff(o->get_description()) << "\n";
  }
  out << ".SH EXIT STATUS\n0 when the command did all it was asked; 1 when it did less, or "
         "failed; 2 for a call the tool cannot take (a wrong option or argument); 128 + N when "
         "signal N ended it.\n";
}

void WriteBashCompletion(const CLI::App& app, std::ostream& out) {
  out << "# bash completion for raro-rev (written by `raro-rev help-docs bash-completion`)\n"
         "_raro_rev() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} path=\"\" commands options word i\n"
         "  # The command path: the words before this one that name a command at their level.\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    _raro_rev_level \"$path\"\n"
         "    [[ \" $commands \" == *\" $word \"* ]] && path=${path:+$path }$word\n"
         "  done\n"
         "  _raro_rev_level \"$path\"\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  elif [[ -n $commands ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
         "  else\n"
         "    compopt -o filenames 2>/dev/null\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "_raro_rev_level() {\n"
         "  case \"$1\" in\n";
  WriteCompletionCases(app, "", out);
  out << "    *) commands=\"\" options=\"\" ;;\n"
         "  esac\n"
         "}\n"
         "complete -F _raro_rev raro-rev\n";
}

void AddHelpDocs(CLI::App& app, const char* version, int& status) {
  CLI::App* c = app.add_subcommand("help-docs", "Print the manual page or the bash completion");
  c->group("");
  auto format = std::make_shared<std::string>();
  c->add_option("FORMAT", *format, "man or bash-completion")
      ->required()
      ->check(CLI::IsMember({"man", "bash-completion"}));
  c->callback([&app, version, &status, format] {
    if (*format == "man") {
      WriteManPage(app, version, std::cout);
    } else {
      WriteBashCompletion(app, std::cout);
    }
    status = 0;
  });
}

void PlainPlaceholders(CLI::App& app) {
  app.get_formatter()->label("REQUIRED", "");
  for (CLI::Option* o : app.get_options()) {
    if (o->get_positional()) {
      o->type_name("");
    } else if (o->get_type_name() == "TEXT" && !o->get_lnames().empty()) {
      std::string name = o->get_lnames().front();
      for (char& c : name) c = c == '-' ? '_' : static_cast<char>(std::toupper(c));
      o->type_name(name);
    }
  }
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    PlainPlaceholders(*sub);
  }
}
