/*
 * Turns the two settings files into typed records through an injected reader, then writes the
 * bookkeeping keys back through an injected writer. Reading uses fixed rules: numbers fall back to
 * the key's own default, and a switch is on only for the text "1". The eight override bytes are
 * packed to and parsed from a "|" list, then merged over the .info switches to form the effective
 * switches. Message texts come from the .original's [AutoUpdate] section, and a message the
 * product does not word falls back to the built-in English.
 */
#include "agent/StubUtil.h"

#include <map>

#include "agent/ReleaseRules.h"
#include "util/Dates.h"
#include "util/KSUB.h"
#include "util/Text.h"

std::string ReadText(const IniReader& file, const IniKey& key) { return file(key.section, key.key, key.def); }

int64_t ReadInt64Key(const IniReader& file, const IniKey& key) {
  // The default text is parsed too, so RolloutPercent falls back to 100. An empty default such as
  // "" falls back to 0.
  const int64_t def = TextToInt64(key.def, 0);
  return TextToInt64(file(key.section, key.key, key.def), def);
}

int32_t ReadInt32Key(const IniReader& file, const IniKey& key) {
  // Keeps the low 32 bits. For example, 4294967295 reads as -1 and 4294967296 reads as 0.
  return static_cast<int32_t>(static_cast<uint32_t>(ReadInt64Key(file, key)));
}

bool ReadSwitch(const IniReader& file, const IniKey& key) { return ReadText(file, key) == "1"; }

std::string OriginalFileNameFor(const std::string& infoFileName) {
  // With no '.', find gives npos and the whole name is kept. So "agent.info" gives
  // "agent.original", "agent" gives "agent.original", and "a.b.info" gives "a.original".
  return infoFileName.substr(0, infoFileName.find('.')) + ".original";
}

std::string AgentFileNamePart(const std::string& name, LeadBytePredicate isLead) {
  // '/' never occurs as the second byte of a double-byte character, so only
  // the backslash needs the lead-byte walk.
  std::string part = ExtractFileName(name, isLead);
  const size_t slash = part.find_last_of('/');
  // For example, "dl/sub/setup.exe" gives "setup.exe", and "dir/" gives an empty part.
  if (slash != std::string::npos) part.erase(0, slash + 1);
  return part == "." || part == ".." ? std::string() : part;
}

std::string AgentFilePath(const std::string& agentFolder, const std::string& name, LeadBytePredicate isLead) {
  const std::string part = AgentFileNamePart(name, isLead);
  // An empty part yields an empty path rather than the bare folder, so no caller fetches to or
  // deletes the folder itself.
  return part.empty() ? std::string() : SetTrailingBackslash(agentFolder, true, isLead) + part;
}

// Each field is a separate read through f. A missing key takes the default from the OriginalKey
// table, such as "Tahoma" or 8 for the font.
OriginalSettings ReadOriginalSettings(const IniReader& f) {
  namespace K = OriginalKey;
  OriginalSettings s;
  s.probeSecondsInterval = ReadInt64Key(f, K::ProbeSecondsInterval);
  s.probeSecondsLast = ReadInt64Key(f, K::ProbeSecondsLast);
  s.reAskSecondsInterval = ReadInt64Key(f, K::ReAskSecondsInterval);
  s.reAskSecondsLast = ReadInt64Key(f, K::ReAskSecondsLast);
  s.versionOriginal = ReadInt32Key(f, K::VersionOriginal);
  s.stamp = ReadInt32Key(f, K::Stamp);
  s.programName = ReadText(f, K::ProgramName);
  s.targetDir = ReadText(f, K::TargetDir);
  s.sharedDir = ReadText(f, K::SharedDir);
  s.auxiliaryDir = ReadText(f, K::AuxiliaryDir);
  s.startUpLink = ReadText(f, K::StartUpLink);
  s.checkforNewUpdateLink = ReadText(f, K::CheckforNewUpdateLink);
  s.btnText = ReadText(f, K::BtnText);
  s.errorCaption = ReadText(f, K::Error);
  s.confirmCaption = ReadText(f, K::Confirm);
  s.attentionCaption = ReadText(f, K::Attention);
  s.charSet = ReadInt32Key(f, K::CharSet);
  s.fontName = ReadText(f, K::FontName);
  s.fontSize = ReadInt32Key(f, K::FontSize);
  return s;
}

InfoSettings ReadInfoSettings(const IniReader& f) {
  namespace K = InfoKey;
  InfoSettings s;
  s.downloadURL_UPDATE = ReadText(f, K::DownloadURL_UPDATE);
  s.nameOfUpdateFile = ReadText(f, K::NameOfUpdateFile);
  s.sizeOfUpdateFile = ReadInt64Key(f, K::SizeOfUpdateFile);
  s.versionNew = ReadInt32Key(f, K::VersionNew);
  s.stamp = ReadInt32Key(f, K::Stamp);
  s.validVersions = ReadText(f, K::ValidVersions);
  s.programName = ReadText(f, K::ProgramName);
  s.runningProcess = ReadText(f, K::RunningProcess);
  s.shutDownMethod = ReadText(f, K::ShutDownMethod);
  s.requestConfirmationBeforeDownload = ReadSwitch(f, K::RequestConfirmationBeforeDownload);
  s.requestConfirmationBeforeDownloadForce = ReadSwitch(f, K::RequestConfirmationBeforeDownloadForce);
  s.requestConfirmationBeforeInstall = ReadSwitch(f, K::RequestConfirmationBeforeInstall);
  s.requestConfirmationBeforeInstallForce = ReadSwitch(f, K::RequestConfirmationBeforeInstallForce);
  s.backgroundUpdate = ReadSwitch(f, K::BackgroundUpdate);
  s.restartProcess = ReadSwitch(f, K::RestartProcess);
  s.informFinish = ReadSwitch(f, K::InformFinish);
  s.removeStartUpShortcut = ReadSwitch(f, K::RemoveStartUpShortcut);
  s.removeCheckForNewUpdateShortcut = ReadSwitch(f, K::RemoveCheckForNewUpdateShortcut);
  // RolloutPercentOf normalizes the stored number before it reaches the record.
  s.rolloutPercent = RolloutPercentOf(ReadInt64Key(f, K::RolloutPercent));
  s.updateHash = ReadText(f, K::SHA256OfUpdateFile);
  // AutoInform is compared as a number, unlike the switches above, which must be the exact text
  // "1".
  s.autoInform = ReadInt64Key(f, K::AutoInform) == 1;
  s.expires = ReadText(f, K::Expires);
  s.downloadURL_INFORM = ReadText(f, K::DownloadURL_INFORM);
  s.nameOfInformFile = ReadText(f, K::NameOfInformFile);
  s.sizeOfInformFile = ReadInt64Key(f, K::SizeOfInformFile);
  s.informHash = ReadText(f, K::SHA256OfInformFile);
  s.autoInformW = ReadInt32Key(f, K::AutoInformW);
  s.autoInformH = ReadInt32Key(f, K::AutoInformH);
  return s;
}

// --- Bookkeeping ----------------------------------------------------------------

namespace {

void WriteNumber(const IniWriter& file, const IniKey& key, int64_t value) {
  file(key.section, key.key, IntToText(value));
}

void WriteTime(const IniWriter& file, const IniKey& key, int64_t agentSeconds) {
  WriteNumber(file, key, agentSeconds);
  // For example, ProbeSecondsLast also gets "__ProbeSecondsLast" in the same section. The number
  // is written first.
  file(key.section, std::string("__") + key.key, AgentSecondsText(agentSeconds));
}

}  // namespace

std::string AgentSecondsText(int64_t agentSeconds) {
  // A fixed ':' keeps the people-only text the same whatever the user's locale.
  return DateTimeStampWith(static_cast<double>(agentSeconds) / 86400.0, ":");
}

void WriteProbeSecondsInterval(const IniWriter& f, int64_t s) { WriteNumber(f, OriginalKey::ProbeSecondsInterval, s); }
void WriteProbeSecondsLast(const IniWriter& f, int64_t t) { WriteTime(f, OriginalKey::ProbeSecondsLast, t); }
void WriteReAskSecondsInterval(const IniWriter& f, int64_t s) { WriteNumber(f, OriginalKey::ReAskSecondsInterval, s); }
void WriteReAskSecondsLast(const IniWriter& f, int64_t t) { WriteTime(f, OriginalKey::ReAskSecondsLast, t); }
void WriteVersionOriginal(const IniWriter& f, int32_t v) { WriteNumber(f, OriginalKey::VersionOriginal, v); }
void WriteStamp(const IniWriter& f, int32_t v) { WriteNumber(f, OriginalKey::Stamp, v); }
// RolloutBucket is written here, but ReadOriginalSettings does not read it into the record.
void WriteRolloutBucket(const IniWriter& f, int32_t v) { WriteNumber(f, OriginalKey::RolloutBucket, v); }

// --- Transient overrides ----------------------------------------------------------

bool SetOverride(TransientOverrides& o, int32_t index, int64_t value) {
  if (index < 0 || index > 5) return false;
  // Keeps the low 8 bits, so 256 stores 0 and -1 stores 255, which clears the override back to
  // "not set".
  o.value[index] = static_cast<uint8_t>(static_cast<uint64_t>(value));
  return true;
}

std::string TransientOverridesText(const TransientOverrides& o) {
  std::string text = "|";
  // Each byte prints as its number, so setting override 1 to 0 gives
  // "|255|0|255|255|255|255|255|255|".
  for (uint8_t v : o.value) text += IntToText(v) + "|";
  return text;
}

void ParseTransientOverrides(TransientOverrides& o, const std::string& text) {
  // The list always travels with '|'; a text that lost its leading one on the
  // way is still read item by item rather than by its first digit.
  const std::string list = !text.empty() && text[0] == '|' ? text : "|" + text;
  // All eight positions are tried. A short list such as "|1|0|" changes only items 0 and 1 and
  // leaves the rest as they were.
  for (int32_t i = 0; i < 8; ++i) {
    int64_t v;
    if (ReadInt64(SUB::GetItem(list, i), v)) o.value[i] = static_cast<uint8_t>(static_cast<uint64_t>(v));
  }
}

bool EffectiveSwitch(bool infoSwitch, uint8_t overrideValue) {
  // 255 defers to the .info switch, 1 turns the switch on, and 0 or 2 to 254 turn it off.
  return overrideValue == kOverrideNotSet ? infoSwitch : overrideValue == 1;
}

EffectiveSwitches EffectiveSwitchesOf(const InfoSettings& info, const TransientOverrides& o) {
  EffectiveSwitches e;
  // There is no .info switch behind this one, so an unset override (255) means off.
  e.askBeforeCheck = o.value[0] == 1;
  e.requestDownload = EffectiveSwitch(info.requestConfirmationBeforeDownload, o.value[1]);
  e.requestInstall = EffectiveSwitch(info.requestConfirmationBeforeInstall, o.value[2]);
  e.backgroundUpdate = EffectiveSwitch(info.backgroundUpdate, o.value[3]);
  e.informFinish = EffectiveSwitch(info.informFinish, o.value[4]);
  e.restartProcess = EffectiveSwitch(info.restartProcess, o.value[5]);
  e.downloadForce = EffectiveSwitch(info.requestConfirmationBeforeDownloadForce, o.value[6]);
  e.installForce = EffectiveSwitch(info.requestConfirmationBeforeInstallForce, o.value[7]);
  return e;
}

// --- Agent texts -----------------------------------------------------------------

std::string AgentTextDefault(const std::string& key) {
  // Questions and notices are built from parts (s11 + s12/s13/s18/s19,
  // s16 + s17, s22 + s23 + s24): the second parts start a new paragraph and
  // the check question's parts run on in one sentence.
  static const std::map<std::string, std::string> kTexts = {
      {"s2", "No Internet connection was found. Please connect to the Internet and try again."},
      {"s3", "File Download Aborted!"},
      {"s4", "File not Found!"},
      {"s5", "Unable to Download File!"},
      {"s11", "A new version of <B>PROG_NAME</B> is available."},
      {"s12", "<P>Do you want to download and install it now?"},
      {"s13", "<P>Do you want to download it now?"},
      {"s14", "The new version of <B>PROG_NAME</B> has been downloaded.<P>Do you want to install it now?"},
      {"s15", "Please close <B>PROG_NAME</B> so that the update can be installed, then press OK."},
      {"s16", "<B>PROG_NAME</B> has been updated."},
      {"s17", "<P>Do you want to start it again now?"},
      {"s18", "<P>It will now be downloaded and installed."},
      {"s19", "<P>It will now be downloaded."},
      {"s20", "The new version of <B>PROG_NAME</B> has been downloaded and will now be installed."},
      {"s21", "No update is available: you have the latest version."},
      {"s22", "Do you want to look for a new version of <B>PROG_NAME</B>"},
      {"s23", " on the Internet"},
      {"s24", " now?"},
      {"s31", "Downloading INFO File..."},
      {"s32", "Downloading UPDATE File..."},
      {"s33", "Downloading INFORM File..."},
      {"s34", "New Version"},
      {"s35", "Download"},
  };
  auto it = kTexts.find(key);
  // A key outside the table gives an empty text, and AgentMessageTexts then treats that part as
  // empty.
  return it == kTexts.end() ? std::string() : it->second;
}

std::string AgentText(const IniReader& original, const std::string& key, const std::string& def) {
  // Always the [AutoUpdate] section, whatever key is asked for.
  return original("AutoUpdate", key, def);
}

std::vector<std::string> AgentMessageTexts(const IniReader& original, std::initializer_list<const char*> keys) {
  std::vector<std::string> own;
  bool worded = false;
  for (const char* key : keys) {
    own.push_back(AgentText(original, key, ""));
    // For keys {"s16", "s17"} where the .original words only s16, the result is {its s16, ""}.
    // Where it words neither, the result is both built-in texts.
    worded = worded || !own.back().empty();
  }
  if (worded) return own;
  std::vector<std::string> builtIn;
  for (const char* key : keys) builtIn.push_back(AgentTextDefault(key));
  return builtIn;
}
