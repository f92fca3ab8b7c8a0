// raro-rev compact: a new data file that holds only the bytes the records point at, and a new
// index pointing into it. Records that share bytes (the same range, or ranges that overlap) go
// on sharing them; the bytes are laid out in the order of the first record that points at them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "pack/PackIndex.h"
#include "raro-rev/Commands.h"
#include "raro-rev/system/FileLocks.h"
#include "raro-rev/system/InFlight.h"
#include "raro-rev/system/OutputChecks.h"
#include "raro-rev/pack/PackFiles.h"
#include "raro-rev/system/StandardOutput.h"
#include "raro-rev/system/ToolFiles.h"

namespace fs = std::filesystem;

namespace {

int Refuse(const std::string& line) {
  PrintError("compact: " + line);
  return kExitFailed;
}

// A run of the old data file that the new one holds whole: the union of ranges that overlap.
struct Block {
  uint64_t begin = 0, end = 0;
  uint64_t new_offset = 0;
  bool placed = false;
};

struct Layout {
  std::vector<Block> blocks;            // by old offset
  std::vector<size_t> block_of;         // of each record; unused for an empty one
  std::vector<size_t> order;            // the blocks in the order they go into the new file
  std::vector<uint64_t> new_offsets;    // of each record
  uint64_t size = 0;                    // of the new data file
};

// Lays out the new data file. False with *problem when a record's range lies outside the data.
bool PlanLayout(const PackIndexFile& index, const std::string& data_path, uint64_t data_size,
                Layout* layout, std::string* problem) {
  const std::vector<PackIndexEntry>& entries = index.entries;
  std::vector<size_t> by_offset;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint64_t offset = DataOffset(entries[i]), stored = StoredSize(entries[i]);
    if (offset > data_size || stored > data_size - offset) {
      *problem = "entry " + std::to_string(i) + ": its range " + std::to_string(offset) + "+" +
                 std::to_string(stored) + " lies outside the data file '" + data_path + "' (" +
                 std::to_string(data_size) + " bytes); verify shows the damage";
      return false;
    }
    if (stored > 0) by_offset.push_back(i);
  }
  std::stable_sort(by_offset.begin(), by_offset.end(), [&](size_t a, size_t b) {
    return DataOffset(entries[a]) < DataOffset(entries[b]);
  });
  layout->block_of.assign(entries.size(), 0);
  for (size_t i : by_offset) {
    uint64_t begin = DataOffset(entries[i]), end = begin + StoredSize(entries[i]);
    // Ranges that only touch stay apart: each keeps its own place in record order.
    if (layout->blocks.empty() || begin >= layout->blocks.back().end) {
      layout->blocks.push_back(Block{begin, end});
    } else {
      layout->blocks.back().end = std::max(layout->blocks.back().end, end);
    }
    layout->block_of[i] = layout->blocks.size() - 1;
  }
  layout->new_offsets.assign(entries.size(), 0);
  uint64_t running = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (StoredSize(entries[i]) == 0) {
      layout->new_offsets[i] = running;  // no bytes: any place inside the file will do
      continue;
    }
    Block& block = layout->blocks[layout->block_of[i]];
    if (!block.placed) {
      block.placed = true;
      block.new_offset = running;
      running += block.end - block.begin;
      layout->order.push_back(layout->block_of[i]);
    }
    layout->new_offsets[i] = block.new_offset + (DataOffset(entries[i]) - block.begin);
  }
  layout->size = running;
  return true;
}

// Copies the blocks from `data` into the new file `path`, in layout order.
bool WriteData(PackDataFile& data, const Layout& layout, const std::string& path,
               std::string* error) {
  std::ofstream out(FilePath(path), std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = "cannot write '" + path + "': " + WriteFailureReason(path, layout.size);
    return false;
  }
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (size_t b : layout.order) {
    const Block& block = layout.blocks[b];
    data.stream.clear();
    data.stream.seekg(static_cast<std::streamoff>(block.begin));
    for (uint64_t at = block.begin; at < block.end;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, block.end - at));
      if (!data.stream.read(buffer.get(), static_cast<std::streamsize>(n))) {
        *error = "cannot read '" + data.path + "' at offset " + std::to_string(at);
        return false;
      }
      out.write(buffer.get(), static_cast<std::streamsize>(n));
      at += n;
    }
  }
  out.close();
  if (!out) {
    *error = "cannot write '" + path + "': " + WriteFailureReason(path, layout.size);
    return false;
  }
  return true;
}

// The index with every record's place word pointing into the new data file; the head, the
// other words and any bytes behind the records as they were.
std::string NewIndex(const PackIndexFile& index, const Layout& layout) {
  std::string bytes = index.bytes;
  uint8_t* p = reinterpret_cast<uint8_t*>(&bytes[0]);
  for (uint32_t i = 0; i < index.entries.size(); ++i) {
    PackIndexEntry entry = index.entries[i];
    SetPlace(&entry, layout.new_offsets[i], StoredSize(entry));
    WritePackIndexEntry(p, bytes.size(), i, entry);
  }
  return bytes;
}

}  // namespace

int RunCompact(const CompactOptions& o) {
  std::string error;
  // Stamped before they are read: under the locks, the files must still be the ones read.
  PackIndexFile index;
  FileStamp index_read, data_read;
  if (!GetFileStamp(o.index, &index_read) || !LoadPackIndex(o.index, &index, &error)) {
    return Refuse(error.empty() ? "cannot read '" + o.index + "'" : error);
  }
  if (index.entries.size() < index.header.entry_count) {
    return Refuse(error + "; compact needs every record");
  }
  PackDataFile data;
  if (!GetFileStamp(o.data, &data_read) || !OpenPackData(o.data, &data, &error)) {
    return Refuse(error.empty() ? "cannot read '" + o.data + "'" : error);
  }
  std::string problem = OutputProblem(
      o.index_out, o.data_out,
      {{"INDEX_OUT", o.index_out, "DATA_OUT", o.data_out,
        "the new index would overwrite the new data"},
       {"INDEX_OUT", o.index_out, "DATA", o.data, "the new index would replace the data"},
       {"DATA_OUT", o.data_out, "INDEX", o.index, "the new data would replace the index"},
       {"DATA_OUT", o.data_out, "DATA", o.data,
        "the data would be replaced while the old index still points into it"}});
  if (!problem.empty()) return Refuse(problem);
  if (!o.force) {
    std::vector<std::string> existing;
    for (const std::string* out : {&o.index_out, &o.data_out}) {
      std::error_code ec;
      // INDEX_OUT naming INDEX is the usual way to compact in place; it asks no --force.
      if (fs::exists(fs::symlink_status(FilePath(*out), ec)) &&
          !(out == &o.index_out && SameFileName(*out, o.index))) {
        existing.push_back("'" + *out + "'");
      }
    }
    if (!existing.empty()) {
      std::string names = existing[0] + (existing.size() > 1 ? " and " + existing[1] : "");
      return Refuse(names + (existing.size() > 1 ? " exist" : " exists") +
                    "; give --force to replace " + (existing.size() > 1 ? "them" : "it"));
    }
  }

  Layout layout;
  if (!PlanLayout(index, o.data, data.size, &layout, &error)) return Refuse(error);

  // What it reads and what it replaces, so that no rebuild or other compact writes any of them
  // meanwhile; a new output takes its name by a rename, under the lock of that name.
  CommandLocks locks;
  if (!LockCommandFiles({{o.index, IfMissing::kLockName},
                         {o.data, IfMissing::kLockName},
                         {o.index_out, IfMissing::kLockName},
                         {o.data_out, IfMissing::kLockName}},
                        &locks, &error) ||
      !StillAsRead(o.index, index_read, &error) || !StillAsRead(o.data, data_read, &error)) {
    return Refuse(error + "; nothing was written");
  }
  std::string index_target, data_target;
  if (!FollowOutputLink(o.index_out, &index_target, &error) ||
      !FollowOutputLink(o.data_out, &data_target, &error) ||
      !MakeFoldersFor(index_target, &error) || !MakeFoldersFor(data_target, &error)) {
    return Refuse(error);
  }

  // Both files are written under names of their own and take their names only when both are
  // whole: the data first, so that a new index never points into a file that is not there.
  std::string data_temporary, index_temporary;
  if (!CreateTemporaryBeside(data_target, &data_temporary, &error)) return Refuse(error);
  auto drop = [&](const std::string& line) {
    RemoveTemporary(data_temporary);
    if (!index_temporary.empty()) RemoveTemporary(index_temporary);
    return Refuse(line + "; nothing was replaced");
  };
  if (!WriteData(data, layout, data_temporary, &error)) return drop(error);
  if (!CreateTemporaryBeside(index_target, &index_temporary, &error)) return drop(error);
  if (!FillNewFile(index_temporary, NewIndex(index, layout), &error)) return drop(error);
  if (!StillAsLocked(locks, o.data_out, &error) || !StillAsLocked(locks, o.index_out, &error)) {
    return drop(error);
  }

  uint64_t reclaimed = data.size - layout.size;
  std::cout << "compacted " << index.entries.size() << " records: '" << o.data_out << "' holds "
            << ByteCount(layout.size) << " of the "
            << data.size << " in '" << o.data << "'\n"
            << "  reclaimed:  " << reclaimed << " bytes (" << Percent(reclaimed, data.size) << ")\n"
            << "  new index:  " << o.index_out << "\n";
  // A summary that did not arrive fails the command before anything is replaced.
  if (!StandardOutputWritten(&error)) return drop(error);
  // The renames commit: an interrupt from here on lets the run finish.
  HoldInterrupts();
  if (!MoveIntoPlace(data_temporary, data_target, &error)) return drop(error);
  if (!MoveIntoPlace(index_temporary, index_target, &error)) {
    return Refuse(error + "; '" + o.data_out + "' is the new data, but '" + o.index_out +
                  "' is not its index");
  }
  return kExitOk;
}
