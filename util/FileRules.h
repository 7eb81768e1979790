#pragma once
// Path decisions of the file operations, apart from the file system.
#include <cstdint>
#include <string>

// The drive form of a path: its first byte upper-cased + ":\".
std::string DriveRootOf(const std::string& path);
// The folder to ask the free-space query about: with the extended query, the
// path cut before its first backslash at position 4 or later; otherwise (or
// for paths under 3 bytes) the drive form. '/' counts as '\'.
std::string DiskFreeQueryDir(const std::string& path, bool extendedQuery);

// A folder that is a junction or a symbolic link (attributes as the system
// gives them): removing it removes the link, never what it points at.
bool IsFolderLink(uint32_t attributes);

// What DeleteTree does with an entry of a folder it empties, from the entry's
// listed attributes and name. Files are not its business (Skip).
enum class TreeEntry { Skip, Descend, RemoveLink };
TreeEntry TreeEntryAction(uint32_t attributes, const std::string& name);
