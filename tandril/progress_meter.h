// Progress of a run on standard error, under --progress and only when
// standard error is a terminal: a line rewritten in place with the bases
// and records done, at most a few times a second, ended by a line feed.
// Scripts and pipes see nothing.
#pragma once

#include <cstdint>

struct progress_meter {
    int active = 0;             // --progress given and standard error a terminal
    uint64_t bases = 0;         // bases of the records done
    uint64_t records = 0;       // records done
    int64_t last_shown_ms = -1; // clock time of the last line shown
};

// Active only when wanted and standard error is a terminal.
progress_meter start_progress(int wanted);

// Counts a record that has been scanned and reported.
void note_record_done(progress_meter& meter, uint64_t bases);

// Shows the last figures and ends the line.
void finish_progress(progress_meter& meter);
