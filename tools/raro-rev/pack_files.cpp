#include "tools/raro-rev/PackFiles.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/raro-rev/ToolFiles.h"
#include "tools/raro-rev/ToolSystem.h"

bool LoadPackIndex(const std::string& path, PackIndexFile* index, std::string* error) {
  index->path = path;
  index->entries.clear();
  if (!ReadWholeFile(path, &index->bytes, error)) return false;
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

bool ReadResource(PackDataFile& data, const PackIndexEntry& entry, std::string* bytes,
                  std::string* problem) {
  uint64_t offset = DataOffset(entry);
  uint32_t stored = StoredSize(entry);
  if (offset > data.size || stored > data.size - offset) {
    *problem = "its range " + std::to_string(offset) + "+" + std::to_string(stored) +
               " lies outside the data file (" + std::to_string(data.size) + " bytes)";
    return false;
  }
  std::string stored_bytes(stored, '\0');
  data.stream.clear();
  data.stream.seekg(static_cast<std::streamoff>(offset));
  if (!data.stream.read(stored_bytes.data(), stored)) {
    *problem = "reading its " + std::to_string(stored) + " bytes at offset " +
               std::to_string(offset) + " failed";
    return false;
  }
  if (IsRawResource(entry.size_flags)) {
    *bytes = std::move(stored_bytes);
    return true;
  }

  static const bool lzo_ready = lzo_init() == LZO_E_OK;
  if (!lzo_ready) {
    *problem = "the LZO library did not start";
    return false;
  }
  uint32_t unpacked = UnpackedSize(entry.size_flags);
  bytes->assign(unpacked, '\0');
  lzo_uint out_size = unpacked;
  int result = lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(stored_bytes.data()),
                                     stored, reinterpret_cast<unsigned char*>(bytes->data()),
                                     &out_size, nullptr);
  if (result != LZO_E_OK) {
    *problem = LzoProblem(result, unpacked);
    return false;
  }
  if (out_size != unpacked) {
    *problem = "its LZO stream expands to " + std::to_string(out_size) +
               " bytes, not its unpacked size of " + std::to_string(unpacked);
    return false;
  }
  return true;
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
