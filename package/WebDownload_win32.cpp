/*
 * Gets the web installer's package and runs it. A package file beside the installer is used as it
 * is; otherwise the package is downloaded into the temp folder after an optional question and a
 * connection check. When a pin is set, a SHA-256 hasher follows the bytes as they are read or
 * downloaded. The package's token is then checked, then the pin, and only then does the setup run.
 * A downloaded copy is deleted afterwards, and any error except a decline ends in one box.
 */
#include "package/WebDownload.h"

#include <memory>

#include "app/MainWindow.h"
#include "app/StubWin.h"
#include "net/BytesRate.h"
#include "net/InetHTTP.h"
#include "package/KProgBar.h"
#include "package/PackX.h"
#include "package/StubSetup.h"
#include "ui/KMsgBox.h"
#include "util/Cng.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/Utils.h"

void WebDownload(const std::string& workFolder, const std::string& base, const std::string& packageName) {
  const TGFileInfo& info = *StubInfo;
  std::string error;
  bool downloaded = false;
  const std::string local = SetTrailingBackslash(base, true, IsLeadByte) + packageName;
  const std::string url = base + "/" + packageName;
  const bool hide = HasSwitch("/hide") || info.IsSilent();
  const std::string buttons = info.LangText("BtnText", "");
  std::string packagePath;

  // A pinned package is hashed as it arrives (or as it is read from beside
  // the installer); a pin that cannot be checked refuses before any download.
  const std::string pin = info.PackageSha256Text();
  std::unique_ptr<TCngSha256> hasher;
  TDigest digest{};
  bool hashed = false;
  if (!pin.empty()) {
    hasher.reset(new TCngSha256);
    // Passing hashed as false yields either the malformed-pin text or, for a hasher that is not
    // ready, the could-not-compute text; either way nothing is fetched.
    if (!IsWellFormedPin(pin) || !hasher->Ready()) error = PackagePinError(pin, false, digest, url);
  }

  if (!error.empty()) {
    // refused before anything was fetched
  } else if (FileExists(local)) {
    packagePath = local;
    // A local file that cannot be read leaves hashed false, so the pin check refuses it later.
    if (hasher) hashed = HashFile(local, *hasher) && hasher->Final(digest);
  } else {
    SetStatusText(StatusLabelHandle(), info.LangText("s10", "Downloading File..."), info.FontName(),
                  info.FontSize(), info.Charset());
    bool declined = false;
    if (info.AsksDownload() && !hide) {
      const std::string text = DownloadQuestion(
          info.LangText("s11",
                        "<b>INTERNET DOWNLOAD</b><p><p>Kavrix will download the Setup File from the Internet...<p>"
                        "Please make sure your Internet connection is properly set.<p><p>Continue with Setup?<p>"
                        "<P>Size: <SIZE> MB<P>"),
          info.PackageSizeText());
      declined = !ConfirmYesNo(0, text, info.LangText("Confirm", "Confirm"), buttons, info.Charset(), 0);
    }
    // When the user declines, this returns kDownloadDeclined without checking the connection; the
    // download is then skipped, but the progress steps below still run.
    error = DownloadStartError(declined, HTTP_CheckConnection,
                               info.LangText("s12", "No valid Internet Connection.<p>Can not Download File!"));
    SetDownloadAbort(false);
    packagePath = TempDir(true) + packageName;
    const HWND owner = hide ? nullptr : MainWindowHandle();
    EnsureSharedProgBar();
    if (error.empty()) {
      std::string data;
      TDownloadOptions options;
      options.resume = true;
      options.limit = PackageByteLimit(info.PackageSizeText());
      options.hasher = hasher.get();
      HTTP_DownloadFile_Incremental(owner, url, packagePath, data, SharedProgBar, error, options);
      downloaded = error.empty();
      // The digest is finalized only for a complete download; a failed one already has its error
      // set.
      if (downloaded && hasher) hashed = hasher->Final(digest);
    }
    Delay(0, 300);
    MainProgressSink(0, 0, 10, 0, 1, 0);
    Delay(0, 700);
  }

  if (error.empty()) {
    const TGFileInfo desc(packagePath);
    if (!desc.SameDownloadToken(info)) error = ErrorPageText(packagePath, "", url, "Bad Secret Token!");
  }
  // where names the URL for a download and the file path for a local package.
  if (error.empty()) error = PackagePinError(pin, hashed, digest, downloaded ? url : packagePath);
  if (error.empty()) RunSetup(workFolder, packagePath, "", CommandLineTail(), !hide);
  // Only the temp copy is removed, whether it ran or was refused; a package found beside the
  // installer stays.
  if (downloaded) DeleteFileA(packagePath.c_str());
  // A decline ends the run silently.
  if (!error.empty() && error != kDownloadDeclined)
    ErrorBox(0, error, info.LangText("Error", "Error"), buttons, info.Charset());
}
