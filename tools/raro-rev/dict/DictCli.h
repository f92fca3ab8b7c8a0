// The command line of raro-rev dict: its subcommands and their options.
#pragma once

#include "raro-rev/Commands.h"

namespace CLI {
class App;
}

// Adds "dict" and its subcommands to `app`; the one that runs fills `o` and sets `status` to
// its exit status.
void AddDict(CLI::App& app, DictOptions& o, int& status);
