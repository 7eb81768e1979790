#pragma once
// The notice window: a release's text in a small resizable rich-text window,
// with a button that opens the release's web page when it has one.
#include <windows.h>

#include <string>

// Shows the notice text until the window is closed, however that happens (the
// button, the close box, a quit request), and then returns true. With an empty
// text the link alone is opened (true) or, without one, nothing happens
// (false). Only web links (http, https) are ever opened or get a button; any
// other link is ignored and reported on the debug channel and in the run log.
// width and height are kept between a usable minimum and the work area.
// fontName, fontSize and charset are the product's message-box font. A text
// that begins with "{\rtf" is read as rich text only when richText (the caller
// knows it came from the vendor); otherwise every character shows as it is.
bool ShowNotice(HWND owner, const std::string& title, const std::string& buttonText, const std::string& text,
                const std::string& link, int width, int height, const std::string& fontName, int fontSize,
                int charset, bool richText = false);

// Tests replace the shell so that no browser starts; nullptr puts it back.
using NoticeLinkOpener = bool (*)(const std::string& link);
void SetNoticeLinkOpener(NoticeLinkOpener opener);
