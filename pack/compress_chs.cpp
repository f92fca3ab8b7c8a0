// The pack rebuild behind `_0195_Compress_CHS_02`.
#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>

#include "fileio/FileIdentity.h"
#include "fileio/FileRegion.h"
#include "raro_rev/CompressCHS.h"
#include "pack/PackIndex.h"
#include "pack/RebuildMessages.h"
#include "platform/System.h"  // ConsolePause: the console is no file, fileio/ has no say in it

namespace {

constexpr size_t kNameBuffer = 1024;

// The compressor's work memory: one table of the module, reused by every compression.
lzo_align_t g_work_memory[(LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) /
                          sizeof(lzo_align_t)];

void Say(const char* text) { std::cout << text << std::endl; }

void SayEntry(uint32_t i) { std::cout << i << std::endl; }

void Notify(ProgressCallback progress, uint32_t done, uint32_t total) {
  if (progress != nullptr) progress(static_cast<int32_t>(done), static_cast<int32_t>(total));
}

// A buffer of `size` + `extra` bytes whose last `extra` bytes are zero; std::bad_alloc when it
// cannot be had, also when it is larger than the address space holds. The first `size` bytes are
// left as they come: every caller fills them before it reads them.
std::unique_ptr<uint8_t[]> NewBuffer(uint64_t size, uint64_t extra) {
  if (size + extra > PTRDIFF_MAX) throw std::bad_alloc();
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(size + extra)]);
  memset(buffer.get() + size, 0, static_cast<size_t>(extra));
  return buffer;
}

enum class EntryOutcome { kWritten, kNoReplacement, kStop };

struct Rebuild {
  const char* prefix;
  const char* root;
  const char* data_out;
  uint32_t offset;  // where the next resource goes in data_out
};

// Reads, compresses (unless raw) and writes the replacement file of entry i, and rewrites
// `entry` to point at it. kNoReplacement leaves `entry` alone; kStop has printed why.
EntryOutcome RebuildEntry(Rebuild& rebuild, uint32_t i, PackIndexEntry& entry) {
  bool raw = IsRawResource(entry.size_flags);
  // Every name fits: the longest was measured before the first entry.
  char name[kNameBuffer];
  ComposeReplacementName(name, sizeof(name), rebuild.root, rebuild.prefix, i, entry.size_flags);

  // The size query and the read on one open. The whole size: a file of 4 GiB or more is too
  // big, not missing.
  std::unique_ptr<uint8_t[]> input;
  bool too_big = false;
  const WholeFile file = ReadWholeFile(name, [&](uint64_t size) -> void* {
    too_big = size > kMaxResourceSize;
    if (too_big) return nullptr;
    input = NewBuffer(size, 4);
    return input.get();
  });
  if (!file.opened) return EntryOutcome::kNoReplacement;
  if (too_big) {
    Say(kMessageTooBig);
    return EntryOutcome::kStop;
  }
  const uint32_t n = static_cast<uint32_t>(file.size);
  // The file is there: a read that fails or comes up short is an I/O error, as a failed data
  // write is, not a missing replacement (the entry would silently keep its old resource).
  if (file.read != n) {
    Say(kMessageReplacementReadFailed);
    return EntryOutcome::kStop;
  }

  std::unique_ptr<uint8_t[]> compressed;
  const uint8_t* stored = input.get();
  uint32_t stored_size = n;
  // An empty resource has unpacked size 0, which the index reads as raw: its record must then
  // point at no bytes, not at the 3-byte stream LZO makes of nothing.
  if (!raw && n != 0) {
    // LZO's worst case for n bytes; the stream is written before anything reads it.
    compressed = NewBuffer(n + n / 16 + 64 + 3, 0);
    lzo_uint c = 0;
    lzo1x_1_compress(input.get(), n, compressed.get(), &c, g_work_memory);
    if (c > kMaxResourceSize) {
      Say(kMessageTooBig);
      return EntryOutcome::kStop;
    }
    stored = compressed.get();
    stored_size = static_cast<uint32_t>(c);
  }
  // The running offset is 32 bits: past 4 GiB it would wrap onto the data file's own bytes.
  if (static_cast<uint64_t>(rebuild.offset) + stored_size > 0xFFFFFFFFu) {
    Say(kMessageTooBig);
    return EntryOutcome::kStop;
  }
  // An empty file writes nothing: a length of 0 would mean a NUL-terminated string.
  if (stored_size != 0 && WriteFileRegion(rebuild.data_out, stored, rebuild.offset, 0,
                                          stored_size, 0, kOpenAlways) != stored_size) {
    // The index must not point at bytes that were never written.
    Say(kMessageDataWriteFailed);
    return EntryOutcome::kStop;
  }

  entry.size_flags = raw ? 0 : n << 2 | FlagBits(entry.size_flags);
  SetPlace(&entry, rebuild.offset, stored_size);
  rebuild.offset += stored_size;
  return EntryOutcome::kWritten;
}

// Why the output paths cannot be written, or null when they can. Checked before anything is
// written: one file in two roles would have the rebuild destroy its own input or output.
const char* OutputRefusal(const char* index_in, const char* base_data, const char* index_out,
                          const char* data_out) {
  if (index_out == nullptr || index_out[0] == '\0' || data_out == nullptr ||
      data_out[0] == '\0') {
    return kMessageBadArgument;
  }
  if (NamesSameFile(index_out, data_out) || NamesSameFile(index_out, base_data)) {
    return kMessageIndexOutIsData;
  }
  if (NamesSameFile(data_out, index_in)) return kMessageDataOutIsIndex;
  return nullptr;
}

// The size of an input file. False after saying why: it cannot be opened (and the console
// waits for a key), or it is too big for the 32-bit sizes of the index and the running offset.
bool InputSize(const char* path, uint32_t* size) {
  uint64_t whole = 0;
  if (!ReadFileSize64(path, &whole)) {
    Say(kMessageOpenFailed);
    ConsolePause();
    return false;
  }
  // All ones is also the file helpers' failure value, so it is no usable size either.
  if (whole >= 0xFFFFFFFFu) {
    Say(kMessageTooBig);
    return false;
  }
  *size = static_cast<uint32_t>(whole);
  return true;
}

// The longest name the index needs fits the name buffer; an index without entries needs none.
// Every name has 8 hex digits, so the longest is that of a raw entry if there is one.
bool NamesFit(const uint8_t* index, uint32_t index_size, uint32_t count, const char* root,
              const char* prefix) {
  if (count == 0) return true;
  bool any_raw = false;
  for (uint32_t i = 0; i < count && !any_raw; ++i) {
    PackIndexEntry entry;
    ReadPackIndexEntry(index, index_size, i, &entry);
    any_raw = IsRawResource(entry.size_flags);
  }
  char name[kNameBuffer];
  constexpr uint32_t kRaw = 0, kCompressed = 1u << 2;
  return ComposeReplacementName(name, sizeof(name), root, prefix, 0, any_raw ? kRaw : kCompressed);
}

void RebuildPack(const char* index_in, const char* base_data, const char* prefix,
                 const char* root, const char* index_out, const char* data_out,
                 ProgressCallback progress) {
  if (const char* refusal = OutputRefusal(index_in, base_data, index_out, data_out)) {
    Say(refusal);
    return;
  }
  lzo_init();

  MakeDirsForFile(data_out);
  uint32_t index_size = 0;
  if (!InputSize(index_in, &index_size)) return;
  if (root == nullptr || prefix == nullptr) {
    Say(kMessageBadArgument);
    return;
  }
  std::unique_ptr<uint8_t[]> index = NewBuffer(index_size, 4);
  if (ReadFileRegion(index_in, index.get(), 0, 0, index_size) != index_size) {
    Say(kMessageOpenFailed);
    ConsolePause();
    return;
  }
  // A base that cannot be opened gives no start offset.
  uint32_t base_size = 0;
  if (!InputSize(base_data, &base_size)) return;
  PackIndexHeader header;
  if (!ReadPackIndexHeader(index.get(), index_size, &header) ||
      !PackIndexHoldsEntries(index_size, header.entry_count)) {
    Say(kMessageIndexIncomplete);
    return;
  }
  const uint32_t count = header.entry_count;
  // Refused up front: a name cut short would silently skip its entry.
  if (!NamesFit(index.get(), index_size, count, root, prefix)) {
    Say(kMessageNameTooLong);
    return;
  }

  Rebuild rebuild{prefix, root, data_out, base_size};
  for (uint32_t i = 0; i < count; ++i) {
    PackIndexEntry entry;
    ReadPackIndexEntry(index.get(), index_size, i, &entry);
    // The two paths report in opposite orders, and hosts see them so: an entry without a
    // replacement is printed before its callback, a written one after it.
    switch (RebuildEntry(rebuild, i, entry)) {
      case EntryOutcome::kStop:
        return;
      case EntryOutcome::kNoReplacement:
        SayEntry(i);
        Notify(progress, i, count);
        break;
      case EntryOutcome::kWritten:
        WritePackIndexEntry(index.get(), index_size, i, entry);
        Notify(progress, i, count);
        SayEntry(i);
        break;
    }
  }

  // The final callback means the new index is in place.
  MakeDirsForFile(index_out);
  if (WriteFileRegion(index_out, index.get(), 0, 0, index_size, 0, kCreateAlways) !=
      index_size) {
    Say(kMessageIndexWriteFailed);
    return;
  }
  Notify(progress, count, count);
}

}  // namespace

extern "C" RARO_EXPORT void RARO_CDECL _0195_Compress_CHS_02(const char* index_in,
                                                             const char* base_data,
                                                             const char* prefix, const char* root,
                                                             const char* index_out,
                                                             const char* data_out,
                                                             ProgressCallback progress) {
  // No exception may cross into the host: a C host cannot catch one, and a DLL with its own
  // static runtime cannot even unwind into the host's frames. Running out of memory stops the
  // rebuild like any other failure, before the index is written.
  try {
    RebuildPack(index_in, base_data, prefix, root, index_out, data_out, progress);
  } catch (const std::bad_alloc&) {
    Say(kMessageOutOfMemory);
  }
}
