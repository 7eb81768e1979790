/*
 * Binds the shared settings code to the files beside the running agent. Paths are the program
 * folder plus names taken from StubInfo; without it, the info path is the folder alone and the
 * .original path is the folder plus ".original". Each reader and writer copies its path and calls
 * the profile functions on every access.
 */
#include "agent/StubUtil.h"

#include "app/StubWin.h"
#include "package/PackX.h"
#include "util/Utils.h"

std::string AgentFolder() { return ExeDir(true); }

std::string InfoFilePath() { return AgentFolder() + (StubInfo ? StubInfo->InfoFileName() : std::string()); }

std::string OriginalFilePath() {
  return AgentFolder() + (StubInfo ? StubInfo->OriginalFileName() : std::string(".original"));
}

IniReader IniFileReader(const std::string& path) {
  return [path](const std::string& section, const std::string& key, const std::string& def) {
    return ReadIniString(path, section, key, def);
  };
}

IniWriter IniFileWriter(const std::string& path) {
  return [path](const std::string& section, const std::string& key, const std::string& value) {
    return WriteIniString(path, section, key, value);
  };
}

IniReader OriginalReader() { return IniFileReader(OriginalFilePath()); }
IniWriter OriginalWriter() { return IniFileWriter(OriginalFilePath()); }
IniReader InfoReader() { return IniFileReader(InfoFilePath()); }
