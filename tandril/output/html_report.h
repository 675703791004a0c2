// The landscape of a run as one self-contained HTML page: a summary table,
// repeats by unit length, lengths of repeats, the most frequent units,
// perfect against imperfect repeats, and repeats along the longest records.
// Inline SVG and CSS only: the page fetches nothing and runs no script.
#pragma once

#include "common/replaced_file.h"
#include "landscape.h"
#include "run_stats.h"
#include "settings.h"

#include <string>

// Everything the page is made of.
struct html_report_input {
    const char* file_name = "";   // the FASTA file scanned
    std::string command_line;     // the arguments as given, joined by blanks
    const settings* values = nullptr;
    const run_stats* stats = nullptr;
    const landscape* shape = nullptr;
};

// The whole page as text.
std::string html_report_text(const html_report_input& input);

// Opens the page's file for writing before the run (under a temporary name
// beside it, replaced_file.h), so that a path that cannot be written ends
// the run before the scan and not after it.  Prints "unable to write report
// FILE: REASON" and ends with status 1 on failure.
void open_html_report(replaced_file& file, const char* path);

// Writes the page and closes the file; a failed write prints the same
// message and ends with status 1, leaving an earlier file as it was.
void write_html_report(replaced_file& file, const char* path, const html_report_input& input);

// Renames the written page onto its name (once every file of the run is
// written); a failure prints the same message.
void place_html_report(replaced_file& file, const char* path);

// The arguments from argv[1] on, joined by blanks, each quoted when it
// holds a character the shell would read otherwise.
std::string joined_arguments(int argc, char* const argv[]);
