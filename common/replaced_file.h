// A file that a run writes at its end (the summary, the HTML page), written
// under a temporary name in the folder of its final name and renamed onto
// that name once complete.  A run that fails before, by a fatal condition
// or by SIGINT, SIGTERM, SIGHUP or SIGPIPE, removes the temporary and leaves
// an earlier file of that name as it was, never a truncated one.
//
// The name is followed through symbolic links: the file they point to is
// replaced, in its own folder.  A name that is not a regular file (a device
// such as /dev/stdout, a FIFO) cannot be replaced: it is opened and written
// in place, as before.  A replaced file keeps the mode (and, where allowed,
// the owner) of the file it replaces; a new one gets the mode the umask
// leaves of 0666.
#pragma once

#include <cstdio>
#include <string>

struct replaced_file {
    std::string target;      // the name the finished file takes (links followed)
    std::string temporary;   // the name it is written under; empty when written in place
    std::FILE* stream = nullptr;
};

// Opens the file for writing.  Returns 1, or 0 with errno set when it
// cannot be written (the same reasons as opening it would give: no such
// folder, no permission, a directory).
int open_replaced_file(replaced_file& file, const char* name);

// Writes out and closes the stream.  Returns 1, or 0 with errno set; on
// failure the temporary is removed and the target left as it was.
int close_replaced_file(replaced_file& file);

// Renames the closed temporary onto the target (nothing to do for a file
// written in place).  Returns 1, or 0 with errno set and the temporary
// removed.  A run renames its files only once all of them are written, so
// that a failure on any leaves every earlier file as it was.
int place_replaced_file(replaced_file& file);

// Removes the temporary of every file not yet committed.  Called by every
// fatal exit; safe in a signal handler.
void remove_uncommitted_files();

// 1 when both names lead (through links) to one existing file: the same
// device and inode, as for two hard links.
int same_file(const char* first, const char* second);
