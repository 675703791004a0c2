// The one way a fatal condition ends either program.
#pragma once

// Flushes standard output and ends the process with the given status.
// Every fatal condition of both programs ends the process through here, so
// that the report written before it is never lost; reports of earlier
// records still held by other threads are written first (output_hold.h).
[[noreturn]] void fatal_exit(int status);
