#include "package/WebDownload.h"

#include "app/MainWindow.h"
#include "app/StubWin.h"
#include "net/BytesRate.h"
#include "net/InetHTTP.h"
#include "package/KProgBar.h"
#include "package/PackX.h"
#include "package/StubSetup.h"
#include "ui/KMsgBox.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/Utils.h"

namespace {

// The user said No: nothing is to be shown.
const char kDeclined[] = "!";

}  // namespace

void WebDownload(const std::string& workFolder, const std::string& base, const std::string& packageName) {
  const TGFileInfo& info = *StubInfo;
  std::string error;
  bool downloaded = false;
  const std::string local = SetTrailingBackslash(base, true, IsLeadByte) + packageName;
  const std::string url = base + "/" + packageName;
  const bool hide = HasSwitch("/hide") || info.IsSilent();
  const std::string buttons = info.LangText("BtnText", "");
  std::string packagePath;

  if (FileExists(local)) {
    packagePath = local;
  } else {
    SetStatusText(StatusLabelHandle(), info.LangText("s10", "Downloading File..."), info.FontName(),
                  info.FontSize(), info.Charset());
    if (info.AsksDownload() && !hide) {
      const std::string text = DownloadQuestion(
          info.LangText("s11",
                        "<b>INTERNET DOWNLOAD</b><p><p>Kavrix will download the Setup File from the Internet...<p>"
                        "Please make sure your Internet connection is properly set.<p><p>Continue with Setup?<p>"
                        "<P>Size: <SIZE> MB<P>"),
          info.PackageSizeText());
      if (!ConfirmYesNo(0, text, info.LangText("Confirm", "Confirm"), buttons, info.Charset(), 0)) error = kDeclined;
    }
    std::string reason;
    if (!HTTP_CheckConnection(reason)) {
      error = info.LangText("s12", "No valid Internet Connection.<p>Can not Download File!");
      if (!reason.empty()) error += "<P><P>" + reason;
    }
    SetDownloadAbort(false);
    packagePath = TempDir(true) + packageName;
    const HWND owner = hide ? nullptr : MainWindowHandle();
    EnsureSharedProgBar();
    if (error.empty()) {
      std::string data;
      HTTP_DownloadFile_Incremental(owner, url, packagePath, data, SharedProgBar, error);
      downloaded = error.empty();
    }
    Delay(0, 300);
    MainProgressSink(0, 0, 10, 0, 1, 0);
    Delay(0, 700);
  }

  if (error.empty()) {
    const TGFileInfo desc(packagePath);
    if (!desc.SameDownloadToken(info)) error = ErrorPageText(packagePath, "", url, "Bad Secret Token!");
  }
  if (error.empty()) RunSetup(workFolder, packagePath, "", CommandLineTail(), !hide);
  if (downloaded) DeleteFileA(packagePath.c_str());
  if (!error.empty() && error != kDeclined)
    ErrorBox(0, error, info.LangText("Error", "Error"), buttons, info.Charset());
}
