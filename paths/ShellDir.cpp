/*
 * Chooses each shell special folder from injected sources. Folder asks the shell by identifier,
 * and Choose keeps that answer only when it exists. Otherwise it tries a fallback built from the
 * Windows folder, the profiles folder or another shell folder, and, for some user folders, a
 * second one under All Users. Fallbacks that go through ShellFolderPath recurse into Folder for
 * the User or AllUsers base, whose own fallbacks do not recurse further. ShellFolderPath then sets
 * or removes the trailing backslash.
 */
#include "paths/ShellDir.h"

namespace {

bool Exists(const std::string& path, const ShellSources& src) {
  // An empty path or a missing test never counts as existing.
  return !path.empty() && src.folderExists && src.folderExists(path);
}

std::string Ask(const std::function<std::string(int)>& call, int id) { return call ? call(id) : std::string(); }

std::string WindowsDir(const ShellSources& src) { return src.windowsDir ? src.windowsDir() : std::string(); }

std::string Parent(const std::string& path, const ShellSources& src) {
  // One level up, without a trailing backslash: "C:\Docs\Me\Personal" gives "C:\Docs\Me".
  return StripTrailingBackslash(ExtractFileDir(path, src.isLead), src.isLead);
}

// The shell's answer, else fallback(); a second fallback only when the first
// does not exist either.
template <class F, class G>
std::string Choose(const std::string& answer, const ShellSources& src, F fallback, G second) {
  // The fallbacks are only called when needed, so a recursive folder lookup happens only when the
  // shell's answer is missing.
  if (Exists(answer, src)) return answer;
  const std::string first = fallback();
  // second receives the first fallback, and its result is returned untested; keep simply returns
  // that fallback.
  return Exists(first, src) ? first : second(first);
}

std::string Folder(ShellFolder f, const ShellSources& src) {
  const auto folder = [&](int id) { return Ask(src.folderPath, id); };
  const auto special = [&](int id) { return Ask(src.specialFolderPath, id); };
  const auto sub = [&](ShellFolder base, const char* name) {
    // The base is asked for with its backslash, so name lands inside it. The lambda holds src by
    // reference and must run while src is alive.
    return [&src, base, name] { return ShellFolderPath(base, true, src) + name; };
  };
  const auto keep = [](const std::string& first) { return first; };
  const auto orAllUsers = [&](const char* name) {
    // Ignores the rejected first fallback and builds the All Users path instead.
    return [&src, name](const std::string&) { return ShellFolderPath(ShellFolder::AllUsers, true, src) + name; };
  };
  const auto profiles = [&](bool slash, const char* name) {
    return [&src, slash, name] { return ProfilesFolder(slash, src) + name; };
  };
  const auto windows = [&](const char* name) { return [&src, name] { return WindowsDir(src) + name; }; };

  switch (f) {
    case ShellFolder::MyDocuments:
      return Choose(folder(csidl::kPersonal), src, profiles(true, "My Documents"), keep);
    case ShellFolder::User: {
      std::string d = folder(csidl::kPersonal);
      // When the personal folder is missing, its raw answer fails Choose and the profiles folder
      // is used instead.
      if (Exists(d, src)) d = Parent(d, src);
      return Choose(d, src, profiles(false, ""), keep);
    }
    case ShellFolder::DocumentsAndSettings: {
      std::string d = folder(csidl::kPersonal);
      if (Exists(d, src)) {
        d = Parent(d, src);
        // Two levels above the personal folder, the second step taken only if the first result
        // exists.
        if (Exists(d, src)) d = Parent(d, src);
      }
      return Choose(d, src, profiles(false, ""), keep);
    }
    case ShellFolder::UserAppData:
      return Choose(folder(csidl::kAppData), src, profiles(true, "Application Data"), keep);
    case ShellFolder::UserLocalAppData:
      // Falls back to the same "Application Data" profile folder as UserAppData.
      return Choose(folder(csidl::kLocalAppData), src, profiles(true, "Application Data"), keep);
    case ShellFolder::AllUsers: {
      std::string d = folder(csidl::kCommonAppData);
      if (Exists(d, src)) d = Parent(d, src);
      // The Windows folder itself is the last fallback.
      return Choose(d, src, windows(""), keep);
    }
    case ShellFolder::AllUsersAppData:
      return Choose(folder(csidl::kCommonAppData), src, windows("\\Application Data"), keep);
    case ShellFolder::AllUsersDocuments:
      return Choose(folder(csidl::kCommonDocuments), src, windows("\\Documents"), keep);
    case ShellFolder::UserStartMenu:
      // User folders fall back to the user's path and, when that does not exist either, to the
      // matching All Users path.
      return Choose(special(csidl::kStartMenu), src, sub(ShellFolder::User, "Start Menu"), orAllUsers("Start Menu"));
    case ShellFolder::AllUsersStartMenu:
      return Choose(special(csidl::kCommonStartMenu), src, sub(ShellFolder::AllUsers, "Start Menu"), keep);
    case ShellFolder::UserStartProgramMenu:
      return Choose(special(csidl::kPrograms), src, sub(ShellFolder::User, "Start Menu\\Programs"),
                    orAllUsers("Start Menu\\Programs"));
    case ShellFolder::AllUsersStartProgramMenu:
      return Choose(special(csidl::kCommonPrograms), src, sub(ShellFolder::AllUsers, "Start Menu\\Programs"), keep);
    case ShellFolder::UserDesktop:
      return Choose(special(csidl::kDesktopDirectory), src, sub(ShellFolder::User, "Desktop"), orAllUsers("Desktop"));
    case ShellFolder::AllUsersDesktop:
      return Choose(special(csidl::kCommonDesktopDirectory), src, sub(ShellFolder::AllUsers, "Desktop"), keep);
  }
  return std::string();
}

}  // namespace

std::string ProfilesFolder(bool withBackslash, const ShellSources& src) {
  const std::string owner = src.ownerName ? src.ownerName() : std::string();
  // With no owner, the path ends in "\Profiles\" and the existence test decides.
  const std::string profile = WindowsDir(src) + "\\Profiles\\" + owner;
  const std::string found = Exists(profile, src) ? profile : WindowsDir(src);
  return SetTrailingBackslash(found, withBackslash, src.isLead);
}

std::string ShellFolderPath(ShellFolder folder, bool withBackslash, const ShellSources& src) {
  return SetTrailingBackslash(Folder(folder, src), withBackslash, src.isLead);
}
