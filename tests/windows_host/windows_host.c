/* A Windows host of the module, written as an outside tool would write one: it knows only the
 * exported name, the calling conventions and the file layouts, and links nothing of the library.
 * It loads Raro_REV.dll by name, rebuilds a small pack through _0195_Compress_CHS_02 with a
 * __stdcall progress callback, and checks the new index, the data file (streams expanded with
 * LZO's own decompressor), the callbacks and what the module printed. Exit code 0 when all holds.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <lzo/lzo1x.h>

typedef void(__stdcall* ProgressCallback)(int32_t done, int32_t total);
typedef void(__cdecl* RebuildFunction)(const char* index_in, const char* base_data,
                                       const char* prefix, const char* root,
                                       const char* index_out, const char* data_out,
                                       ProgressCallback progress);

/* 打开文件失败 in GBK: the index cannot be opened. */
static const char kOpenFailed[] = "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC";

static int g_failures = 0;

#define CHECK(condition, ...)                                 \
  do {                                                        \
    if (!(condition)) {                                       \
      ++g_failures;                                           \
      fprintf(stderr, "windows_host:%d: FAILED: ", __LINE__); \
      fprintf(stderr, __VA_ARGS__);                           \
      fputc('\n', stderr);                                    \
    }                                                         \
  } while (0)

/* --- files --- */

typedef struct {
  unsigned char* bytes; /* malloc'ed, NUL after the end; null for a missing file */
  size_t size;
} Bytes;

static Bytes ReadWhole(const char* path) {
  Bytes b = {NULL, 0};
  FILE* f = fopen(path, "rb");
  if (f == NULL) return b;
  fseek(f, 0, SEEK_END);
  b.size = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  b.bytes = malloc(b.size + 1);
  if (b.bytes == NULL || fread(b.bytes, 1, b.size, f) != b.size) {
    fprintf(stderr, "windows_host: cannot read %s\n", path);
    exit(2);
  }
  b.bytes[b.size] = 0;
  fclose(f);
  return b;
}

static void WriteWhole(const char* path, const void* bytes, size_t size) {
  FILE* f = fopen(path, "wb");
  if (f == NULL || fwrite(bytes, 1, size, f) != size || fclose(f) != 0) {
    fprintf(stderr, "windows_host: cannot write %s\n", path);
    exit(2);
  }
}

static void DeleteTree(const char* folder) {
  char pattern[MAX_PATH], path[MAX_PATH];
  WIN32_FIND_DATAA found;
  snprintf(pattern, sizeof(pattern), "%s\\*", folder);
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
      snprintf(path, sizeof(path), "%s\\%s", folder, found.cFileName);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(path);
      } else {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path);
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder);
}

/* --- standard output, as the module prints it: text mode, CR LF line ends --- */

static char g_capture_path[MAX_PATH];
static int g_saved_stdout = -1;

static void BeginCapture(void) {
  fflush(stdout);
  g_saved_stdout = _dup(1);
  int fd = _open(g_capture_path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (g_saved_stdout == -1 || fd == -1 || _dup2(fd, 1) != 0) {
    fprintf(stderr, "windows_host: cannot redirect standard output\n");
    exit(2);
  }
  _close(fd);
  _setmode(1, _O_TEXT);
}

static Bytes EndCapture(void) {
  fflush(stdout);
  _dup2(g_saved_stdout, 1);
  _close(g_saved_stdout);
  return ReadWhole(g_capture_path);
}

/* --- progress --- */

typedef struct {
  int32_t done, total;
  long printed; /* bytes on standard output when the call came */
} ProgressCall;

static ProgressCall g_calls[64];
static int g_call_count = 0;

static void __stdcall RecordProgress(int32_t done, int32_t total) {
  if (g_call_count == 64) return;
  ProgressCall* call = &g_calls[g_call_count++];
  call->done = done;
  call->total = total;
  call->printed = _filelength(1);
}

/* --- the pack --- */

static uint32_t GetWord(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void PutWord(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

typedef struct {
  uint32_t name_a, name_b, size_flags, place_hi, place_lo;
} Record;

typedef struct {
  const char* what;
  Record before;
  int has_file;
  size_t file_size; /* bytes of its replacement file */
} Entry;

enum { kEntries = 6, kBaseSize = 33, kHeadSize = 24, kRecordSize = 20 };

static const Entry kPack[kEntries] = {
    {"compressed, flags 2", {0x11, 0x12, 1234u << 2 | 2, 0xAAAA, 0xBBBB}, 1, 5000},
    {"raw", {0x21, 0x22, 0, 0xCCCC, 0xDDDD}, 1, 19},
    {"compressed, no replacement", {0x31, 0x32, 77u << 2 | 1, 0x1111, 0x2222}, 0, 0},
    {"flags only: raw", {0x41, 0x42, 3, 0, 0}, 1, 7},
    {"compressed, empty replacement", {0x51, 0x52, 9u << 2 | 1, 0, 0}, 1, 0},
    {"raw, empty replacement", {0x61, 0x62, 0, 0, 0}, 1, 0},
};

/* Word soup that LZO shrinks; raw resources hold a NUL to show that lengths, not strings, count. */
static unsigned char* MakeResource(int entry, size_t size) {
  static const char* const kWords[] = {"menu ", "dialog ", "font ", "texture ", "\r\n"};
  unsigned char* bytes = malloc(size + 1);
  size_t at = 0;
  for (uint32_t state = (uint32_t)entry * 2654435761u + 7; at < size;) {
    state = state * 1103515245u + 12345u;
    const char* word = kWords[(state >> 16) % 5];
    for (size_t k = 0; word[k] != 0 && at < size; ++k) bytes[at++] = (unsigned char)word[k];
  }
  if (size > 3 && kPack[entry].before.size_flags < 4) bytes[3] = 0;
  return bytes;
}

/* Calls the export as a 32-bit host does, seven 4-byte arguments pushed right to left, and
 * returns how many of those bytes are still on the stack afterwards: 28 when the function leaves
 * the cleaning to its caller (cdecl), 0 had it cleaned up itself (stdcall). */
static unsigned CallAndMeasureCleanup(RebuildFunction rebuild, const uintptr_t args[7]) {
  unsigned left;
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "pushl 24(%%esi)\n\t"
      "pushl 20(%%esi)\n\t"
      "pushl 16(%%esi)\n\t"
      "pushl 12(%%esi)\n\t"
      "pushl 8(%%esi)\n\t"
      "pushl 4(%%esi)\n\t"
      "pushl (%%esi)\n\t"
      "call *%%ebx\n\t"
      "movl %%edi, %%eax\n\t"
      "subl %%esp, %%eax\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(left)
      : "S"(args), "b"(rebuild)
      : "ecx", "edx", "edi", "memory", "cc");
  return left;
}

static void CheckRebuild(RebuildFunction rebuild, const char* work) {
  char index_in[MAX_PATH], base[MAX_PATH], root[MAX_PATH], index_out[MAX_PATH], name[MAX_PATH];
  snprintf(index_in, sizeof(index_in), "%s\\pack.idx", work);
  snprintf(base, sizeof(base), "%s\\pack.dat", work);
  snprintf(root, sizeof(root), "%s\\mod", work);
  /* Folders that do not exist yet: the module makes them. */
  snprintf(index_out, sizeof(index_out), "%s\\out\\new\\pack.idx", work);

  unsigned char index[kHeadSize + kEntries * kRecordSize + 4];
  for (int k = 0; k < 20; ++k) index[k] = (unsigned char)(0xE0 + k);
  PutWord(index + 20, kEntries);
  for (int i = 0; i < kEntries; ++i) {
    unsigned char* r = index + kHeadSize + i * kRecordSize;
    const Record* b = &kPack[i].before;
    PutWord(r, b->name_a);
    PutWord(r + 4, b->name_b);
    PutWord(r + 8, b->size_flags);
    PutWord(r + 12, b->place_hi);
    PutWord(r + 16, b->place_lo);
  }
  memcpy(index + kHeadSize + kEntries * kRecordSize, "TAIL", 4);
  WriteWhole(index_in, index, sizeof(index));
  unsigned char base_bytes[kBaseSize];
  memset(base_bytes, 'b', sizeof(base_bytes));
  WriteWhole(base, base_bytes, sizeof(base_bytes));

  snprintf(name, sizeof(name), "%s\\CHS", root);
  CreateDirectoryA(root, NULL);
  CreateDirectoryA(name, NULL);
  unsigned char* resources[kEntries] = {NULL};
  for (int i = 0; i < kEntries; ++i) {
    if (!kPack[i].has_file) continue;
    /* "%s\CHS\%s-%08Xh", with "-un" behind it for a raw resource. */
    snprintf(name, sizeof(name), "%s\\CHS\\ui-%08Xh%s", root, (unsigned)i,
             kPack[i].before.size_flags < 4 ? "-un" : "");
    resources[i] = MakeResource(i, kPack[i].file_size);
    WriteWhole(name, resources[i], kPack[i].file_size);
  }

  /* The base-data file is also the data-out file: the new resources follow its bytes. */
  const uintptr_t args[7] = {(uintptr_t)index_in, (uintptr_t)base, (uintptr_t)"ui",
                             (uintptr_t)root,     (uintptr_t)index_out, (uintptr_t)base,
                             (uintptr_t)&RecordProgress};
  g_call_count = 0;
  BeginCapture();
  unsigned left = CallAndMeasureCleanup(rebuild, args);
  Bytes printed = EndCapture();
  CHECK(left == 28, "the export left %u argument bytes on the stack, a cdecl function 28", left);

  /* Each entry number on a line of its own, CR LF in text mode. */
  const char expected_print[] = "0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n";
  CHECK(printed.bytes != NULL && strcmp((const char*)printed.bytes, expected_print) == 0,
        "printed \"%s\"", printed.bytes != NULL ? (const char*)printed.bytes : "(nothing)");

  /* (i, 6) for each entry, then (6, 6). A written entry calls back before its number is printed,
   * an entry without replacement after it. */
  CHECK(g_call_count == kEntries + 1, "%d progress calls", g_call_count);
  for (int k = 0; k < g_call_count && k <= kEntries; ++k) {
    long lines_before = k == kEntries ? kEntries : kPack[k].has_file ? k : k + 1;
    CHECK(g_calls[k].done == k && g_calls[k].total == kEntries, "call %d was (%d, %d)", k,
          (int)g_calls[k].done, (int)g_calls[k].total);
    CHECK(g_calls[k].printed == 3 * lines_before, "call %d came after %ld printed bytes", k,
          g_calls[k].printed);
  }

  Bytes in_after = ReadWhole(index_in);
  CHECK(in_after.size == sizeof(index) && memcmp(in_after.bytes, index, sizeof(index)) == 0,
        "the input index changed");
  Bytes out = ReadWhole(index_out);
  Bytes data = ReadWhole(base);
  CHECK(out.bytes != NULL && out.size == sizeof(index), "new index of %u bytes",
        (unsigned)out.size);
  CHECK(data.size >= kBaseSize && memcmp(data.bytes, base_bytes, kBaseSize) == 0,
        "the base data's own bytes changed");
  if (out.bytes == NULL || out.size != sizeof(index) || data.size < kBaseSize) return;
  CHECK(memcmp(out.bytes, index, kHeadSize) == 0, "the head changed");
  CHECK(memcmp(out.bytes + kHeadSize + kEntries * kRecordSize, "TAIL", 4) == 0,
        "the bytes behind the records changed");

  uint32_t offset = kBaseSize;
  for (int i = 0; i < kEntries; ++i) {
    const Entry* e = &kPack[i];
    const unsigned char* r = out.bytes + kHeadSize + i * kRecordSize;
    Record got = {GetWord(r), GetWord(r + 4), GetWord(r + 8), GetWord(r + 12), GetWord(r + 16)};
    CHECK(got.name_a == e->before.name_a && got.name_b == e->before.name_b,
          "entry %d (%s): names changed", i, e->what);
    if (!e->has_file) {
      CHECK(memcmp(&got, &e->before, sizeof(got)) == 0, "entry %d (%s): record changed", i,
            e->what);
      continue;
    }
    int raw = e->before.size_flags < 4;
    uint32_t stored = got.place_lo & 0x3FFFFFFFu;
    uint32_t at = got.place_hi << 2 | got.place_lo >> 30;
    uint32_t flags = e->before.size_flags & 3;
    CHECK(got.size_flags == (raw ? 0 : (uint32_t)e->file_size << 2 | flags),
          "entry %d (%s): size_flags %08X", i, e->what, (unsigned)got.size_flags);
    CHECK(at == offset, "entry %d (%s): at %u, expected %u", i, e->what, (unsigned)at,
          (unsigned)offset);
    CHECK(got.place_hi == offset >> 2 && (got.place_lo >> 30) == (offset & 3),
          "entry %d (%s): place word", i, e->what);
    CHECK((uint64_t)at + stored <= data.size, "entry %d (%s): stored bytes run past the data",
          i, e->what);
    if ((uint64_t)at + stored > data.size) return;
    /* An empty resource has unpacked size 0, which reads as raw, so it points at no bytes. */
    if (raw || e->file_size == 0) {
      CHECK(stored == e->file_size && memcmp(data.bytes + at, resources[i], stored) == 0,
            "entry %d (%s): raw bytes differ", i, e->what);
    } else {
      unsigned char* expanded = malloc(e->file_size + 16);
      lzo_uint expanded_size = e->file_size + 16;
      int result = lzo1x_decompress_safe(data.bytes + at, stored, expanded, &expanded_size, NULL);
      CHECK(result == LZO_E_OK && expanded_size == e->file_size &&
                memcmp(expanded, resources[i], e->file_size) == 0,
            "entry %d (%s): stream of %u bytes, LZO result %d, expands to %u bytes", i, e->what,
            (unsigned)stored, result, (unsigned)expanded_size);
      free(expanded);
    }
    offset += stored;
  }
  CHECK(data.size == offset, "data file of %u bytes, resources end at %u", (unsigned)data.size,
        (unsigned)offset);
  for (int i = 0; i < kEntries; ++i) free(resources[i]);
  free(printed.bytes);
  free(in_after.bytes);
  free(out.bytes);
  free(data.bytes);
}

static void CheckMissingIndex(RebuildFunction rebuild, const char* work) {
  char missing[MAX_PATH], base[MAX_PATH], index_out[MAX_PATH];
  snprintf(missing, sizeof(missing), "%s\\no-such.idx", work);
  snprintf(base, sizeof(base), "%s\\pack.dat", work);
  snprintf(index_out, sizeof(index_out), "%s\\missing-out.idx", work);
  g_call_count = 0;
  BeginCapture();
  rebuild(missing, base, "ui", work, index_out, base, &RecordProgress);
  Bytes printed = EndCapture();
  /* The message, a line end, then the command processor's own "PAUSE" prompt. */
  size_t n = strlen(kOpenFailed);
  CHECK(printed.size > n + 2 && memcmp(printed.bytes, kOpenFailed, n) == 0 &&
            memcmp(printed.bytes + n, "\r\n", 2) == 0,
        "printed %u bytes, not the message and the PAUSE prompt", (unsigned)printed.size);
  CHECK(g_call_count == 0, "%d progress calls", g_call_count);
  CHECK(GetFileAttributesA(index_out) == INVALID_FILE_ATTRIBUTES, "an index was written");
  free(printed.bytes);
}

int main(void) {
  /* "PAUSE" waits for a key; here it reads the end of an empty input at once. */
  if (freopen("NUL", "rb", stdin) == NULL) return 2;

  CHECK(LZO1X_1_MEM_COMPRESS == 65536, "LZO1X_1_MEM_COMPRESS is %u, not 16384 4-byte slots",
        (unsigned)LZO1X_1_MEM_COMPRESS);
  CHECK(lzo_init() == LZO_E_OK, "lzo_init");

  HMODULE module = LoadLibraryA("Raro_REV.dll");
  if (module == NULL) {
    fprintf(stderr, "windows_host: LoadLibraryA(\"Raro_REV.dll\") failed, error %lu\n",
            GetLastError());
    return 1;
  }
  RebuildFunction rebuild =
      (RebuildFunction)(void (*)(void))GetProcAddress(module, "_0195_Compress_CHS_02");
  if (rebuild == NULL) {
    fprintf(stderr, "windows_host: no _0195_Compress_CHS_02 in Raro_REV.dll\n");
    return 1;
  }

  char temp[MAX_PATH], work[MAX_PATH];
  GetTempPathA(sizeof(temp), temp);
  snprintf(work, sizeof(work), "%sraro_rev_host_%lu", temp, GetCurrentProcessId());
  DeleteTree(work);
  if (!CreateDirectoryA(work, NULL)) {
    fprintf(stderr, "windows_host: cannot create %s\n", work);
    return 2;
  }
  snprintf(g_capture_path, sizeof(g_capture_path), "%s\\stdout.txt", work);

  CheckRebuild(rebuild, work);
  CheckMissingIndex(rebuild, work);

  FreeLibrary(module);
  if (g_failures == 0) DeleteTree(work); /* kept for a look when something failed */
  if (g_failures != 0) {
    fprintf(stderr, "windows_host: %d checks failed\n", g_failures);
    return 1;
  }
  printf("windows_host: Raro_REV.dll rebuilt the pack as expected\n");
  return 0;
}
