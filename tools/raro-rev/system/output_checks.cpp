#include "raro-rev/system/OutputChecks.h"

#include <filesystem>
#include <system_error>

#include "raro-rev/system/ToolFiles.h"

namespace fs = std::filesystem;

std::string OutputProblem(const std::string& index_out, const std::string& data_out,
                          const std::vector<DistinctRoles>& roles) {
  for (const std::string* out : {&index_out, &data_out}) {
    std::error_code ec;
    // A name that does not exist yet gives a not-found status, so a new output passes both tests
    // below.
    fs::file_status status = fs::status(FilePath(*out), ec);
    if (fs::is_directory(status)) return "'" + *out + "' is a folder, not a file";
    // Renaming the new file into place would replace a device node or a pipe.
    if (NamesDevice(*out) || (fs::exists(status) && !fs::is_regular_file(status))) {
      return "'" + *out + "' names a device or a pipe, not a regular file; give a file name";
    }
  }
  for (const DistinctRoles& r : roles) {
    if (!SameFileName(r.a_path, r.b_path)) continue;
    std::string spelled = r.a_path == r.b_path ? "'" + r.a_path + "'"
                                               : "'" + r.a_path + "' and '" + r.b_path + "'";
    return std::string(r.a_role) + " and " + r.b_role + " name one file (" + spelled + "): " +
           r.harm + "; give them different names";
  }
  return "";
}

bool MakeFoldersFor(const std::string& path, std::string* error) {
  std::error_code ec;
  // A bare "out.bin" has an empty parent; made absolute first, its parent is the working folder.
  fs::path folder = fs::absolute(FilePath(path), ec).parent_path();
  if (!ec) fs::create_directories(folder, ec);
  if (ec) *error = "cannot create the folder '" + PathText(folder) + "': " + ec.message();
  return !ec;
}
