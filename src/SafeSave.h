#pragma once

#include <string>

// Makes `bytes` the whole content of the file that `fileName` names, exactly that name, and
// answers true; or answers false and leaves whatever was there as it was. One sync of the file
// is paid for (two where a rename turns out not to be able to replace it); the folder is not
// synced.
//
// - Nothing at the name: a new file is written beside it and renamed into place, so that the name
//   never holds a partial file.
// - A regular file, on Linux and other POSIX systems: replaced in the same way when the
//   replacement cannot be told from the old file but by its content (one link, no extended
//   attributes, the old owner, group and permissions given to it before the content goes in, a
//   folder that may be written, a name that a rename can replace: not one mounted over);
//   otherwise written in place, with its old content kept in memory and put back on any failure.
// - A regular file, on Windows: always written in place, which keeps its links, streams,
//   attributes and access rules, with its old content kept in memory and put back on any failure.
//   A read-only one is refused.
// - A symbolic link stays a link: the file it leads to is written.
// - A file the caller may not write, and a name that holds anything but a regular file (a
//   folder, a FIFO, a socket, a device), are refused without being opened for writing.
bool SafeSave(const std::string& fileName, const std::string& bytes);
