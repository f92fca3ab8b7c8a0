#include "raro-rev/pack/ReplacementSafety.h"

#include <filesystem>
#include <system_error>

#include "raro-rev/system/DiskWrites.h"
#include "raro-rev/system/InFlight.h"
#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/system/ToolSystem.h"

namespace fs = std::filesystem;

std::string UnwritableNameKind(const std::string& path) {
  if (IsLinkName(path)) return "a symbolic link";
  if (NamesDevice(path)) return "a device";
  std::error_code ec;
  fs::file_status status = fs::symlink_status(FilePath(path), ec);
  switch (status.type()) {
    case fs::file_type::not_found:
    case fs::file_type::regular:
      return "";
    case fs::file_type::symlink:
      return "a symbolic link";
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      // Unknown, or the name cannot be looked at (a folder on the way that may not be read).
      return ec ? "a name that cannot be looked at (" + ec.message() + ")" : "no regular file";
  }
}

bool WriteTemporaryBeside(const std::string& path, std::string_view bytes, std::string* temporary,
                          std::string* error) {
  if (!CreateTemporaryBeside(path, temporary, error)) return false;
  if (FillNewFile(*temporary, bytes, error)) return true;
  RemoveTemporary(*temporary);
  // The reason is the temporary file's; the person asked for `path`.
  for (size_t at; (at = error->find(*temporary)) != std::string::npos;) {
    error->replace(at, temporary->size(), path);
  }
  temporary->clear();
  return false;
}

std::string BackupName(const std::string& path) { return path + ".bak"; }

bool KeepAsBackup(const std::string& path, std::string* error) {
  const std::string backup = BackupName(path);
  // A second name under a name of its own first, then renamed over an older backup: at no
  // moment is `path` without its file or the backup name without a whole one.
  std::string second, why;
  // The second name is made as a link, never as a file of its own first: no power cut leaves
  // an empty file under the backup's name.
  if (LinkTemporaryBeside(path, backup, &second, &why)) {
    if (RenameOver(second, backup, &why)) {
      ForgetTemporary(second);
      return true;
    }
    RemoveTemporary(second);
    *error = "cannot keep '" + path + "' as '" + backup + "': " + why;
    return false;
  }
  // No second names here (or no room for one): the file itself moves to the backup name, and
  // the new file takes `path` right after.
  if (RenameOver(path, backup, &why)) return true;
  *error = "cannot keep '" + path + "' as '" + backup + "': " + why;
  return false;
}
