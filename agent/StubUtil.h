#pragma once
// The agent's two settings files, read and written through an injected INI
// access so that the rules stay the same on every platform:
//   .original  [OriginalSetup] bookkeeping and installed version,
//              [Directories] product folders, [UnInstall] shortcuts,
//              [MsgBox] captions and font, [AutoUpdate] texts s2..s35;
//   .info      [NewSetup] the release, [General] AutoInform, [AutoInform] notice.
// Nothing is cached: every read goes to the file, so a freshly fetched .info
// is seen by the next read.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "util/Paths.h"

// The value of section/key, or def when the file, section or key is missing
// or the value is empty (what the system's private-profile reader gives).
using IniReader =
    std::function<std::string(const std::string& section, const std::string& key, const std::string& def)>;
// Stores the text; false when the write was refused.
using IniWriter =
    std::function<bool(const std::string& section, const std::string& key, const std::string& value)>;

struct IniKey {
  const char* section;
  const char* key;
  const char* def;
};

namespace OriginalKey {
constexpr IniKey ProbeSecondsInterval{"OriginalSetup", "ProbeSecondsInterval", "0"};
constexpr IniKey ProbeSecondsLast{"OriginalSetup", "ProbeSecondsLast", "0"};
constexpr IniKey ReAskSecondsInterval{"OriginalSetup", "ReAskSecondsInterval", "0"};
constexpr IniKey ReAskSecondsLast{"OriginalSetup", "ReAskSecondsLast", "0"};
constexpr IniKey VersionOriginal{"OriginalSetup", "VersionOriginal", "0"};
constexpr IniKey Stamp{"OriginalSetup", "Stamp", "0"};
constexpr IniKey RolloutBucket{"OriginalSetup", "RolloutBucket", "0"};
constexpr IniKey ProgramName{"OriginalSetup", "ProgramName", ""};
constexpr IniKey TargetDir{"Directories", "TargetDir", ""};
constexpr IniKey SharedDir{"Directories", "SharedDir", ""};
constexpr IniKey AuxiliaryDir{"Directories", "AuxiliaryDir", ""};
constexpr IniKey StartUpLink{"UnInstall", "StartUpLink", ""};
constexpr IniKey CheckforNewUpdateLink{"UnInstall", "CheckforNewUpdateLink", ""};
constexpr IniKey BtnText{"MsgBox", "BtnText", "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|"};
constexpr IniKey Error{"MsgBox", "Error", "Error"};
constexpr IniKey Confirm{"MsgBox", "Confirm", "Confirm"};
constexpr IniKey Attention{"MsgBox", "Attention", "Attention"};
constexpr IniKey CharSet{"MsgBox", "CharSet", "0"};
constexpr IniKey FontName{"MsgBox", "FontName", "Tahoma"};
constexpr IniKey FontSize{"MsgBox", "FontSize", "8"};
}  // namespace OriginalKey

namespace InfoKey {
constexpr IniKey DownloadURL_UPDATE{"NewSetup", "DownloadURL_UPDATE", ""};
constexpr IniKey NameOfUpdateFile{"NewSetup", "NameOfUpdateFile", ""};
constexpr IniKey SizeOfUpdateFile{"NewSetup", "SizeOfUpdateFile", "0"};
constexpr IniKey VersionNew{"NewSetup", "VersionNew", "0"};
constexpr IniKey Stamp{"NewSetup", "Stamp", "0"};
constexpr IniKey ValidVersions{"NewSetup", "ValidVersions", ""};
constexpr IniKey ProgramName{"NewSetup", "ProgramName", ""};
constexpr IniKey RunningProcess{"NewSetup", "RunningProcess", ""};
constexpr IniKey ShutDownMethod{"NewSetup", "ShutDownMethod", ""};
constexpr IniKey RequestConfirmationBeforeDownload{"NewSetup", "RequestConfirmationBeforeDownload", "0"};
constexpr IniKey RequestConfirmationBeforeDownloadForce{"NewSetup", "RequestConfirmationBeforeDownloadForce", "0"};
constexpr IniKey RequestConfirmationBeforeInstall{"NewSetup", "RequestConfirmationBeforeInstall", "0"};
constexpr IniKey RequestConfirmationBeforeInstallForce{"NewSetup", "RequestConfirmationBeforeInstallForce", "0"};
constexpr IniKey BackgroundUpdate{"NewSetup", "BackgroundUpdate", "0"};
constexpr IniKey RestartProcess{"NewSetup", "RestartProcess", "0"};
constexpr IniKey InformFinish{"NewSetup", "InformFinish", "0"};
constexpr IniKey RemoveStartUpShortcut{"NewSetup", "RemoveStartUpShortcut", "0"};
constexpr IniKey RemoveCheckForNewUpdateShortcut{"NewSetup", "RemoveCheckForNewUpdateShortcut", "0"};
constexpr IniKey RolloutPercent{"NewSetup", "RolloutPercent", "100"};
constexpr IniKey SHA256OfUpdateFile{"NewSetup", "SHA256OfUpdateFile", ""};
constexpr IniKey AutoInform{"General", "AutoInform", "0"};
constexpr IniKey Expires{"General", "Expires", ""};
constexpr IniKey DownloadURL_INFORM{"AutoInform", "DownloadURL_INFORM", ""};
constexpr IniKey NameOfInformFile{"AutoInform", "NameOfInformFile", ""};
constexpr IniKey SizeOfInformFile{"AutoInform", "SizeOfInformFile", "0"};
constexpr IniKey SHA256OfInformFile{"AutoInform", "SHA256OfInformFile", ""};
constexpr IniKey AutoInformW{"AutoInform", "AutoInformW", "360"};
constexpr IniKey AutoInformH{"AutoInform", "AutoInformH", "360"};
}  // namespace InfoKey

std::string ReadText(const IniReader& file, const IniKey& key);
// 64-bit number by the one number rule; text that is not a number gives the key's default.
int64_t ReadInt64Key(const IniReader& file, const IniKey& key);
// The low 32 bits of the 64-bit value, for keys kept as 32-bit numbers.
int32_t ReadInt32Key(const IniReader& file, const IniKey& key);
// Only the exact text "1" is on: "yes", " 1" and "01" are off.
bool ReadSwitch(const IniReader& file, const IniKey& key);

// .original file name: the information file name cut before its first '.'.
std::string OriginalFileNameFor(const std::string& infoFileName);
// The file-name part of a name taken from the .info, for a file the agent
// writes into its own folder: '/' separates folders as well as '\' and ':',
// and "." or ".." alone give an empty name (nothing to fetch).
std::string AgentFileNamePart(const std::string& name, LeadBytePredicate isLead = nullptr);
// agentFolder + that part: where an update or notice file is fetched to, run
// from and deleted. Empty when the name has no file-name part.
std::string AgentFilePath(const std::string& agentFolder, const std::string& name,
                          LeadBytePredicate isLead = nullptr);

// The .original as one read (taken when a decision needs several keys at once).
struct OriginalSettings {
  int64_t probeSecondsInterval = 0;
  int64_t probeSecondsLast = 0;
  int64_t reAskSecondsInterval = 0;
  int64_t reAskSecondsLast = 0;
  int32_t versionOriginal = 0;
  int32_t stamp = 0;
  std::string programName;
  std::string targetDir, sharedDir, auxiliaryDir;
  std::string startUpLink, checkforNewUpdateLink;
  std::string btnText, errorCaption, confirmCaption, attentionCaption;
  int32_t charSet = 0;
  std::string fontName;
  int32_t fontSize = 8;
};
OriginalSettings ReadOriginalSettings(const IniReader& original);

struct InfoSettings {
  std::string downloadURL_UPDATE;
  std::string nameOfUpdateFile;
  int64_t sizeOfUpdateFile = 0;
  int32_t versionNew = 0;
  int32_t stamp = 0;
  std::string validVersions;
  std::string programName;
  std::string runningProcess;
  std::string shutDownMethod;
  bool requestConfirmationBeforeDownload = false;
  bool requestConfirmationBeforeDownloadForce = false;
  bool requestConfirmationBeforeInstall = false;
  bool requestConfirmationBeforeInstallForce = false;
  bool backgroundUpdate = false;
  bool restartProcess = false;
  bool informFinish = false;
  bool removeStartUpShortcut = false;
  bool removeCheckForNewUpdateShortcut = false;
  int32_t rolloutPercent = 100;  // 1..100; anything else in the file reads as 100
  std::string updateHash;        // SHA256OfUpdateFile as written
  bool autoInform = false;  // [General] AutoInform exactly 1
  std::string expires;      // [General] Expires as written
  std::string downloadURL_INFORM;
  std::string nameOfInformFile;
  int64_t sizeOfInformFile = 0;
  std::string informHash;  // SHA256OfInformFile as written
  int32_t autoInformW = 360;
  int32_t autoInformH = 360;
};
InfoSettings ReadInfoSettings(const IniReader& info);

// --- The bookkeeping keys the agent writes ----------------------------------
// Times are agent seconds (date-time x 86,400, rounded). The two "Last" keys
// get a companion "__" key with the moment as "05-MAR-2024 14:07:09", for
// people reading the file; it is never read back.
void WriteProbeSecondsInterval(const IniWriter& original, int64_t seconds);
void WriteProbeSecondsLast(const IniWriter& original, int64_t agentSeconds);
void WriteReAskSecondsInterval(const IniWriter& original, int64_t seconds);
void WriteReAskSecondsLast(const IniWriter& original, int64_t agentSeconds);
void WriteVersionOriginal(const IniWriter& original, int32_t version);
void WriteStamp(const IniWriter& original, int32_t stamp);
void WriteRolloutBucket(const IniWriter& original, int32_t bucket);
// The companion text of an agent-seconds value; empty when it is no date.
std::string AgentSecondsText(int64_t agentSeconds);

// --- Transient overrides ------------------------------------------------------
// Eight bytes that replace .info switches while they are not 255:
// 0 ask before every check, 1 RequestConfirmationBeforeDownload,
// 2 RequestConfirmationBeforeInstall, 3 BackgroundUpdate, 4 InformFinish,
// 5 RestartProcess, 6 RequestConfirmationBeforeDownloadForce,
// 7 RequestConfirmationBeforeInstallForce.
const uint8_t kOverrideNotSet = 255;
struct TransientOverrides {
  uint8_t value[8] = {255, 255, 255, 255, 255, 255, 255, 255};
};
// Indexes 0 to 5 only (6 and 7 come only through the text form); false otherwise.
bool SetOverride(TransientOverrides& o, int32_t index, int64_t value);
// "|255|255|255|255|255|255|255|255|" with nothing set.
std::string TransientOverridesText(const TransientOverrides& o);
// Item i of the "|" list sets override i to the low 8 bits of its number; a
// missing item or one that is not a number keeps the current value.
void ParseTransientOverrides(TransientOverrides& o, const std::string& text);

// The switches as the update cycle uses them: the override when it is set
// (on exactly at 1), else the .info switch.
struct EffectiveSwitches {
  bool askBeforeCheck = false;  // override 0 alone
  bool requestDownload = false;
  bool requestInstall = false;
  bool backgroundUpdate = false;
  bool informFinish = false;
  bool restartProcess = false;
  bool downloadForce = false;
  bool installForce = false;
};
bool EffectiveSwitch(bool infoSwitch, uint8_t overrideValue);
EffectiveSwitches EffectiveSwitchesOf(const InfoSettings& info, const TransientOverrides& o);

// --- Agent texts --------------------------------------------------------------
// The built-in English wording of s2..s35; empty for any other key.
std::string AgentTextDefault(const std::string& key);
// The [AutoUpdate] text of the .original, or def.
std::string AgentText(const IniReader& original, const std::string& key, const std::string& def);
// The texts of one message, in the order of keys. A product that words any
// part of a message words all of it (its missing parts stay empty, so its own
// layout is kept); a message it does not word at all takes the built-in one.
std::vector<std::string> AgentMessageTexts(const IniReader& original, std::initializer_list<const char*> keys);

#ifdef _WIN32
// --- The files of the running agent -----------------------------------------
// Folder of the running program, with a trailing backslash.
std::string AgentFolder();
// Agent folder + the information file name of the running file's package.
std::string InfoFilePath();
// Agent folder + the .original file paired with it.
std::string OriginalFilePath();
// Private-profile access bound to one file; read afresh on every call.
IniReader IniFileReader(const std::string& path);
IniWriter IniFileWriter(const std::string& path);
// The three accesses the agent uses, and the files as one record.
IniReader OriginalReader();
IniWriter OriginalWriter();
IniReader InfoReader();
#endif
