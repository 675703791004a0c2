// Where a writer's text goes once it has grown large: held in the text for
// the caller to send (a worker's report, which the writing thread puts in
// order), or sent on at once to standard output or to a file of --output.
// A repeat of many Mbp then never holds its whole report in memory.
#pragma once

#include <cstdio>
#include <string>

enum text_sink_kind : int {
    sink_held = 0,            // the caller sends the text
    sink_standard_output = 1, // through the checked standard-output buffer
    sink_file = 2,            // a file of --output
};

struct text_sink {
    text_sink_kind kind = sink_held;
    std::FILE* file = nullptr; // sink_file: the open stream
    const char* name = nullptr; // sink_file: the name its write errors give
};

// The sink of standard output.
inline text_sink standard_output_sink()
{
    text_sink sink;
    sink.kind = sink_standard_output;
    return sink;
}

// Sends the text to the sink and empties it; a held sink leaves it as it
// is.  A failed write to a file prints "error writing output file NAME:
// REASON" and ends the process with status 1 (standard output's own
// failure is that of common/output_stream).
void send_text(std::string& text, const text_sink& sink);

// Prints "error writing output file NAME: REASON" and ends the process
// with status 1.
[[noreturn]] void output_file_failed(const char* name, int error);
