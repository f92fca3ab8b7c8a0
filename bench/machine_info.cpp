// The machine as a benchmark reports it (MachineInfo.h).
#include "bench/MachineInfo.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "dict/KeywordScan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Set for 32-bit and 64-bit x86 alike and gates the CPUID helpers; the strstr inference further
// down is narrower and needs __x86_64__.
#define RARO_BENCH_X86 1
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(__GLIBC__)
#include <elf.h>
#include <gnu/libc-version.h>
#include <link.h>
#endif

namespace {

// A string of only blanks gives "", since first is then npos. Line ends are stripped from the tail
// only.
std::string Trimmed(std::string s) {
  const size_t first = s.find_first_not_of(" \t");
  const size_t last = s.find_last_not_of(" \t\n");
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

#ifdef RARO_BENCH_X86
// With ok false the registers stay 0, so a feature bit tested in them reads as absent.
struct Cpuid {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  bool ok = false;
};

Cpuid Leaf(unsigned leaf, unsigned subleaf = 0) {
  Cpuid r;
  // __get_cpuid_count first checks the highest leaf the processor supports and returns 0 for one
  // beyond it, leaving the registers untouched.
  r.ok = __get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) != 0;
  return r;
}

std::string Vendor() {
  const Cpuid r = Leaf(0);
  char v[13] = {};
  // Leaf 0 spells the vendor in the order EBX, EDX, ECX: "Genu", "ineI", "ntel". The thirteenth
  // byte of v stays 0 and ends the string.
  memcpy(v, &r.ebx, 4);
  memcpy(v + 4, &r.edx, 4);
  memcpy(v + 8, &r.ecx, 4);
  return v;
}
#endif

#if defined(__GLIBC__)
// Passed through dl_iterate_phdr's data pointer: base goes in and picks the module, hex comes out
// and stays empty if no build ID is found.
struct BuildIdSearch {
  uintptr_t base;
  std::string hex;
};

// Callback of dl_iterate_phdr: returning 0 goes on to the next loaded module, any other value ends
// the walk.
int FindBuildId(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<BuildIdSearch*>(data);
  if (info->dlpi_addr != search->base) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const char* note = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
    const char* end = note + ph.p_memsz;
    while (note + sizeof(ElfW(Nhdr)) <= end) {
      const auto* header = reinterpret_cast<const ElfW(Nhdr)*>(note);
      const char* name = note + sizeof(ElfW(Nhdr));
      // Name and descriptor are each padded to 4 bytes, so a name size of 5 takes up 8. The "GNU"
      // name has size 4 because its terminating zero counts.
      const char* desc = name + ((header->n_namesz + 3) & ~3u);
      if (header->n_type == NT_GNU_BUILD_ID && header->n_namesz == 4 &&
          memcmp(name, "GNU", 4) == 0) {
        static const char kHex[] = "0123456789abcdef";
        for (unsigned k = 0; k < header->n_descsz; ++k) {
          const auto byte = static_cast<unsigned char>(desc[k]);
          search->hex += kHex[byte >> 4];
          search->hex += kHex[byte & 15];
        }
        return 1;
      }
      note = desc + ((header->n_descsz + 3) & ~3u);
    }
  }
  // The module matched but holds no build ID; no other module can help, so the walk stops here
  // too.
  return 1;
}

// The name of the function symbol that holds `offset` in the ELF file `path` (its .symtab), or "".
std::string FunctionAt(const std::string& path, uint64_t offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string file = bytes.str();
  // The header is copied and read as the 64-bit layout, so a short file, a non-ELF file or a
  // 32-bit one gives "".
  if (file.size() < sizeof(Elf64_Ehdr) || memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      file[EI_CLASS] != ELFCLASS64) {
    return "";
  }
  Elf64_Ehdr eh;
  memcpy(&eh, file.data(), sizeof(eh));
  auto section = [&](size_t k, Elf64_Shdr* sh) {
    const uint64_t at = eh.e_shoff + k * eh.e_shentsize;
    if (at + sizeof(*sh) > file.size()) return false;
    memcpy(sh, file.data() + at, sizeof(*sh));
    return true;
  };
  for (size_t k = 0; k < eh.e_shnum; ++k) {
    Elf64_Shdr symtab, strtab;
    // The symbol table's sh_link is the section index of the string table that holds its names.
    if (!section(k, &symtab) || symtab.sh_type != SHT_SYMTAB) continue;
    if (!section(symtab.sh_link, &strtab) || symtab.sh_offset + symtab.sh_size > file.size() ||
        strtab.sh_offset + strtab.sh_size > file.size()) {
      return "";
    }
    for (uint64_t s = 0; s + sizeof(Elf64_Sym) <= symtab.sh_size; s += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      memcpy(&sym, file.data() + symtab.sh_offset + s, sizeof(sym));
      // A symbol covers [st_value, st_value + st_size): value 0x1000 with size 0x40 holds 0x1000
      // to 0x103F, and size 0 holds nothing. Where aliases share an address, the first in table
      // order wins.
      if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value > offset ||
          offset >= sym.st_value + sym.st_size || sym.st_name >= strtab.sh_size) {
        continue;
      }
      return std::string(file.c_str() + strtab.sh_offset + sym.st_name);
    }
  }
  return "";
}

// "" means the name is not recognised; the caller then prints the name alone. __strstr_sse2 is
// matched whole because, despite its name, it is the plain C version, while
// __strstr_sse2_unaligned is caught one test earlier.
const char* Explain(const std::string& name) {
  if (name.find("avx512") != std::string::npos) return "an AVX-512 search";
  if (name.find("unaligned") != std::string::npos) return "an SSE2 search";
  if (name.find("generic") != std::string::npos || name == "__strstr_sse2") {
    return "the generic two-way search in C, no vector instructions";
  }
  return "";
}

// glibc x86-64 picks its strstr by the processor: the AVX-512 one with AVX512VL, AVX512BW,
// AVX512DQ and BMI2 (from glibc 2.35 on), the SSE2 one where glibc marks unaligned loads fast
// (Intel processors with AVX, AMD's Excavator), the generic one elsewhere (AMD Zen among them).
std::string InferredGlibcStrstr() {
#if defined(__x86_64__)
  const Cpuid l1 = Leaf(1), l7 = Leaf(7);
  const bool avx512 = l7.ok && (l7.ebx & bit_AVX512VL) && (l7.ebx & bit_AVX512BW) &&
                      (l7.ebx & bit_AVX512DQ) && (l7.ebx & bit_BMI2);
  int major = 0, minor = 0;
  // If the version cannot be parsed both numbers stay 0, which rules out the AVX-512 answer.
  sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor);
  if (avx512 && (major > 2 || minor >= 35)) return "__strstr_avx512, an AVX-512 search";
  if (Vendor() == "GenuineIntel" && (l1.ecx & bit_AVX)) {
    return "__strstr_sse2_unaligned, an SSE2 search";
  }
  return "the generic two-way search in C, no vector instructions";
#else
  return "";
#endif
}
#endif

}  // namespace

std::string ProcessorName() {
  std::string name;
#ifdef RARO_BENCH_X86
  // Leaf 0x80000000 reports the highest extended leaf; the brand string needs 0x80000002 to
  // 0x80000004, 16 bytes from each, and the 49th byte stays 0 as terminator.
  if (Leaf(0x80000000).eax >= 0x80000004) {
    char brand[49] = {};
    for (unsigned k = 0; k < 3; ++k) {
      const Cpuid r = Leaf(0x80000002 + k);
      memcpy(brand + 16 * k, &r.eax, 4);
      memcpy(brand + 16 * k + 4, &r.ebx, 4);
      memcpy(brand + 16 * k + 8, &r.ecx, 4);
      memcpy(brand + 16 * k + 12, &r.edx, 4);
    }
    name = Trimmed(brand);
  }
  const Cpuid l1 = Leaf(1);
  // The extended family is added only when the base family is 15. For EAX 0x00A20F10 that is 15 +
  // 10 = family 25; the model joins extended 2 and base 1 into 0x21 = 33, and the stepping is 0.
  const unsigned family = ((l1.eax >> 8) & 0xF) + ((l1.eax >> 8 & 0xF) == 0xF ? (l1.eax >> 20) & 0xFF : 0);
  const unsigned model = ((l1.eax >> 4) & 0xF) | ((l1.eax >> 12) & 0xF0);
  char ids[96];
  snprintf(ids, sizeof(ids), " (%s, family %u, model %u, stepping %u)", Vendor().c_str(), family,
           model, l1.eax & 0xF);
  if (name.empty()) name = "unknown processor";
  name += ids;
#else
  std::ifstream cpuinfo("/proc/cpuinfo");
  // The first "model name" line is enough, as the entry repeats for each logical processor.
  // Without such a line, or without the file, the name falls back to "unknown processor".
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
      name = Trimmed(line.substr(line.find(':') + 1));
      break;
    }
  }
  if (name.empty()) name = "unknown processor";
#endif
  return name;
}

std::string CLibraryName() {
#if defined(__GLIBC__)
  // Asked at run time, so this is the version of the glibc in use, not of the headers compiled
  // against.
  return std::string("glibc ") + gnu_get_libc_version();
#elif defined(_WIN32)
  std::string name = "msvcrt.dll";
  using WineVersion = const char*(CDECL*)();
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Wine's ntdll exports wine_get_version and Windows' own does not, so a null pointer means there
  // is no Wine suffix to add.
  auto wine = ntdll != nullptr
                  ? reinterpret_cast<WineVersion>(
                        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                  : nullptr;
  if (wine != nullptr) name += std::string(" of Wine ") + wine();
  return name;
#else
  return "unknown C library";
#endif
}

std::string StrstrImplementation() {
#if defined(__GLIBC__)
  // glibc's strstr on x86-64 is an indirect function: dlsym runs its resolver and returns the
  // address of the implementation chosen for this processor, which is what the symbol lookup
  // needs.
  void* strstr_address = dlsym(RTLD_DEFAULT, "strstr");
  Dl_info info;
  if (strstr_address == nullptr || dladdr(strstr_address, &info) == 0) {
    return "unknown (the C library's strstr cannot be found)";
  }
  BuildIdSearch search{reinterpret_cast<uintptr_t>(info.dli_fbase), ""};
  dl_iterate_phdr(FindBuildId, &search);
  // Symbol values in the debug file are relative to the load base: 0x7f0000098a50 with base
  // 0x7f0000000000 gives 0x98a50.
  const uint64_t offset =
      reinterpret_cast<uintptr_t>(strstr_address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
  // Debug files are filed by build ID, the first two hex digits as directory and the rest as file
  // name: ab12cd becomes ab/12cd.debug. Two digits or fewer would leave no file name.
  if (search.hex.size() > 2) {
    const std::string debug = "/usr/lib/debug/.build-id/" + search.hex.substr(0, 2) + "/" +
                              search.hex.substr(2) + ".debug";
    const std::string name = FunctionAt(debug, offset);
    if (!name.empty()) {
      const char* what = Explain(name);
      return name + (*what != '\0' ? std::string(", ") + what : std::string()) +
             " (from the C library's debug symbols)";
    }
  }
  // Reached when the build ID, the debug file or a matching symbol is missing. The inference is
  // empty on glibc for processors other than x86-64.
  const std::string inferred = InferredGlibcStrstr();
  if (inferred.empty()) return "cannot tell (no debug symbols of the C library)";
  return inferred +
         " (inferred from the processor's features; libc6-dbg would let this be looked up)";
#elif defined(_WIN32)
  return "msvcrt.dll's own (which one cannot be told; Wine's is a plain loop in C)";
#else
  return "cannot tell on this C library";
#endif
}

// Returns three lines, each ended by a newline; the strstr answer shares the C library's line.
std::string MachineDescription() {
  return "machine: " + ProcessorName() + "\n" + "C library: " + CLibraryName() +
         ", strstr: " + StrstrImplementation() + "\n" +
         "keyword scan kernel of the text loads: " + ScanKernelName(FastestScanKernel()) + "\n";
}
