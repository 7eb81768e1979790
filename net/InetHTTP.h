#pragma once
// HTTP transfers through the system's internet library, loaded at run time:
// connection check, size query, and one download into a file (through a part
// file that takes the destination's name only when complete) or into memory.
#include <cstdint>
#include <string>

#include "net/Transfer.h"

// Process-wide request to stop a running transfer: cleared by the caller before
// a transfer, set by the main window on a close request and when it ends.
void SetDownloadAbort(bool abort);
bool IsDownloadAborted();

#ifdef _WIN32
#include <windows.h>

class TProgBar;

bool HTTP_IsConnected();
// reason: the system's text for the last error when not connected, else empty.
bool HTTP_CheckConnection(std::string& reason);
// Reaches the server once with the URL as given (a HEAD request; a GET closed
// after the headers when the server refuses HEAD); the outcome is ignored.
void HTTP_Touch(const std::string& url);
// Content-Length of a successful answer to HEAD (or, from a server that
// refuses HEAD or names no length there, to a GET closed after the headers);
// -1 when the server gives none, answers with an error status or the URL
// does not open.
int64_t HTTP_GetFileSize(const std::string& url);
// window (above 10) is shown when the transfer starts; an empty destination
// keeps the body in data (at most kMemoryTransferCap bytes). Success is an
// empty error text (and, for a file, the destination in place). A body may
// not pass its Content-Length, nor without one options.limit; answers that
// ask for credentials (401, 407) or report a server failure (5xx) end with
// their own text and save nothing.
void HTTP_DownloadFile_Incremental(HWND window, const std::string& url, const std::string& destination,
                                   std::string& data, TProgBar* bar, std::string& error,
                                   const TDownloadOptions& options = {});
void HTTP_LastResponseText(std::string& text);
// Frees the library; no transfer runs after it.
void UnloadWinINet();
#endif
