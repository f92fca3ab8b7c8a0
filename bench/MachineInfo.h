// What a benchmark prints about the machine it ran on, so that figures from different machines
// can be read side by side: the processor, the C library and the strstr it runs, the keyword
// scan kernel the dictionary's text loads use.
#pragma once

#include <string>

// The processor's brand string (cpuid), or what /proc/cpuinfo calls it; "unknown processor".
std::string ProcessorName();

// "glibc 2.36", "msvcrt.dll 7.0.19041.1 under Wine 8.0", ...; "unknown C library".
std::string CLibraryName();

// Which strstr the C library runs here and how that is known: "__strstr_sse2 (the generic
// two-way search; from the C library's debug symbols)", or a name inferred from the processor's
// features with a note that it is inferred, or a note that it cannot be told.
std::string StrstrImplementation();

// The lines a benchmark prints first: processor, C library, strstr, keyword scan kernel.
std::string MachineDescription();
