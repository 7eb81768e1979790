#pragma once
// Runs the built kavrix-pack (beside the test program) as a vendor would, in a
// shell, and captures what it says.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/pack/PackProject.h"

namespace packrun {

struct ToolRun {
  int code = -1;
  std::string out, err;
};

inline std::string Tool() { return "'" + (std::filesystem::current_path() / "kavrix-pack").string() + "'"; }

// Runs a shell command in folder, capturing both streams.
inline ToolRun Shell(const std::filesystem::path& folder, const std::string& line) {
  const std::filesystem::path out = folder / "_out.txt", err = folder / "_err.txt";
  const std::string command =
      "cd '" + folder.string() + "' && { " + line + "; } >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  ToolRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  bool ok = false;
  r.out = ReadWholeFile(out.string(), ok);
  r.err = ReadWholeFile(err.string(), ok);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// kavrix-pack with args (shell words).
inline ToolRun Pack(const std::filesystem::path& folder, const std::string& args) {
  return Shell(folder, Tool() + " " + args);
}

}  // namespace packrun
