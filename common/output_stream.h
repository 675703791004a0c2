// Buffered writing of the report to standard output, with every write
// checked: a failed write ends the run with "error writing output: REASON"
// and status 1 instead of reporting success.  A closed pipe under the
// default SIGPIPE disposition still ends the process by the signal.
#pragma once

#include <cstddef>
#include <string>

// Appends bytes to the standard-output buffer, writing it out when full.
void out_write(const char* text, size_t count);
inline void out_write(const std::string& text) { out_write(text.data(), text.size()); }

// Writes out everything buffered so far.  A program's normal end calls it
// last, so that the status it returns follows every checked write.
void out_flush();
