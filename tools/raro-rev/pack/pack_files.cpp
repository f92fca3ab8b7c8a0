#include "raro-rev/pack/PackFiles.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/system/ToolSystem.h"

bool LoadPackIndex(const std::string& path, PackIndexFile* index, std::string* error) {
  index->path = path;
  index->entries.clear();
  if (!ReadCappedFile(path, &index->bytes, error)) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(index->bytes.data());
  size_t size = index->bytes.size();
  if (!ReadPackIndexHeader(bytes, size, &index->header)) {
    *error = "'" + path + "' is no pack index: " + std::to_string(size) +
             " bytes, shorter than the 24-byte head";
    return false;
  }
  uint64_t present = size >= kPackHeaderSize ? (size - kPackHeaderSize) / kPackEntrySize : 0;
  uint32_t count =
      static_cast<uint32_t>(std::min<uint64_t>(present, index->header.entry_count));
  index->entries.resize(count);
  for (uint32_t k = 0; k < count; ++k) ReadPackIndexEntry(bytes, size, k, &index->entries[k]);
  if (count < index->header.entry_count) {
    *error = "'" + path + "' promises " + std::to_string(index->header.entry_count) +
             " records but holds only " + std::to_string(count) + " (it is cut short)";
  }
  return true;
}

bool OpenPackData(const std::string& path, PackDataFile* data, std::string* error) {
  data->path = path;
  if (!RegularFileSize(path, &data->size, error)) return false;
  data->stream.open(FilePath(path), std::ios::binary);
  if (!data->stream) {
    *error = "cannot open '" + path + "'";
    return false;
  }
  return true;
}

namespace {

std::string LzoProblem(int result, uint32_t unpacked) {
  switch (result) {
    case LZO_E_OUTPUT_OVERRUN:
      return "its LZO stream expands to more than its unpacked size of " +
             std::to_string(unpacked) + " bytes";
    case LZO_E_INPUT_OVERRUN:
      return "its LZO stream is cut short (no end marker within its stored size)";
    case LZO_E_INPUT_NOT_CONSUMED:
      return "its LZO stream ends before its stored size does";
    default:
      return "its stored bytes are no valid LZO1X stream (LZO error " + std::to_string(result) +
             ")";
  }
}

}  // namespace

bool ReadResource(PackDataFile& data, const PackIndexEntry& entry, Resource* resource,
                  std::string* problem) {
  uint64_t offset = DataOffset(entry);
  uint32_t stored = StoredSize(entry);
  if (offset > data.size || stored > data.size - offset) {
    *problem = "its range " + std::to_string(offset) + "+" + std::to_string(stored) +
               " lies outside the data file (" + std::to_string(data.size) + " bytes)";
    return false;
  }
  uint32_t unpacked = UnpackedSize(entry.size_flags);
  bool raw = IsRawResource(entry.size_flags);
  if (!raw && unpacked > kMaxLzoExpansion * stored) {
    *problem = "damaged: it claims " + std::to_string(unpacked) + " unpacked bytes, more than its " +
               std::to_string(stored) + " stored bytes can expand to (LZO1X makes at most " +
               std::to_string(kMaxLzoExpansion) + " of each)";
    return false;
  }
  // The range lies inside the file, so this buffer is backed by bytes that are there.
  std::unique_ptr<char[]> stored_bytes(new char[stored == 0 ? 1 : stored]);
  data.stream.clear();
  data.stream.seekg(static_cast<std::streamoff>(offset));
  if (!data.stream.read(stored_bytes.get(), stored)) {
    *problem = "reading its " + std::to_string(stored) + " bytes at offset " +
               std::to_string(offset) + " failed";
    return false;
  }
  if (raw) {
    resource->bytes = std::move(stored_bytes);
    resource->size = stored;
    return true;
  }

  static const bool lzo_ready = lzo_init() == LZO_E_OK;
  if (!lzo_ready) {
    *problem = "the LZO library did not start";
    return false;
  }
  // Most streams fit a buffer of a few times their size; one that runs on past it is expanded
  // again into one four times as large, up to the unpacked size. The work stays within 4/3 of
  // one expansion, and the memory within four times what the stream really writes.
  uint64_t capacity = std::min<uint64_t>(unpacked, 4ull * stored + 65536);
  for (;;) {
    std::unique_ptr<char[]> out(new (std::nothrow) char[static_cast<size_t>(capacity)]);
    if (out == nullptr) {
      *problem = "there is no memory for " + std::to_string(capacity) + " of its " +
                 std::to_string(unpacked) + " unpacked bytes";
      return false;
    }
    lzo_uint out_size = static_cast<lzo_uint>(capacity);
    int result = lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(stored_bytes.get()),
                                       stored, reinterpret_cast<unsigned char*>(out.get()),
                                       &out_size, nullptr);
    if (result == LZO_E_OUTPUT_OVERRUN && capacity < unpacked) {
      capacity = std::min<uint64_t>(unpacked, capacity * 4);
      continue;
    }
    if (result != LZO_E_OK) {
      *problem = LzoProblem(result, unpacked);
      return false;
    }
    if (out_size != unpacked) {
      *problem = "its LZO stream expands to " + std::to_string(out_size) +
                 " bytes, not its unpacked size of " + std::to_string(unpacked);
      return false;
    }
    resource->bytes = std::move(out);
    resource->size = out_size;
    return true;
  }
}

uint64_t UnreferencedBytes(const std::vector<PackIndexEntry>& entries, uint64_t data_size) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // [begin, end) inside the file
  for (const PackIndexEntry& e : entries) {
    uint64_t begin = std::min(DataOffset(e), data_size);
    uint64_t end = std::min(begin + StoredSize(e), data_size);
    if (end > begin) ranges.emplace_back(begin, end);
  }
  std::sort(ranges.begin(), ranges.end());
  uint64_t covered = 0, reach = 0;
  for (const auto& [begin, end] : ranges) {
    uint64_t from = std::max(begin, reach);
    if (end > from) covered += end - from;
    reach = std::max(reach, end);
  }
  return data_size - covered;
}

std::vector<std::pair<uint32_t, uint32_t>> OverlappingRecords(
    const std::vector<PackIndexEntry>& entries) {
  struct Range {
    uint64_t begin, end;
    uint32_t entry;
  };
  std::vector<Range> ranges;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    uint64_t begin = DataOffset(entries[i]);
    if (StoredSize(entries[i]) != 0) ranges.push_back({begin, begin + StoredSize(entries[i]), i});
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end != b.end ? a.end < b.end : a.entry < b.entry;
  });
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  const Range* furthest = nullptr;  // of the ranges so far, the one that ends last
  for (const Range& r : ranges) {
    if (furthest != nullptr && r.begin < furthest->end &&
        (r.begin != furthest->begin || r.end != furthest->end)) {
      pairs.emplace_back(std::min(furthest->entry, r.entry), std::max(furthest->entry, r.entry));
    }
    if (furthest == nullptr || r.end > furthest->end) furthest = &r;
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::string ReplacementFileName(const std::string& root, const std::string& prefix, uint32_t i,
                                uint32_t size_flags) {
  // The rebuild's own rule, so that extract writes exactly what the rebuild reads.
  std::string name(root.size() + prefix.size() + 32, '\0');
  ComposeReplacementName(&name[0], name.size(), root.c_str(), prefix.c_str(), i, size_flags);
  name.resize(strlen(name.c_str()));
  return AsOpenedByLibrary(name);
}

const char* ResourceKind(uint32_t size_flags) {
  return IsRawResource(size_flags) ? "raw" : "LZO";
}
