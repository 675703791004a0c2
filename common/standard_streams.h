// The three standard descriptors, made safe before a run opens any file.
#pragma once

// Called first by both programs.  A closed standard input or standard error
// is opened on /dev/null, so that no file the run opens takes descriptor 0
// or 2 (diagnostics would otherwise be written into a summary file opened
// there).  A closed standard output leaves the report nowhere to go: the
// run ends at once with "error writing output: Bad file descriptor" and
// status 1, before any file is opened or created.
void guard_standard_streams();
