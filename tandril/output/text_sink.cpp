/*
 * Passes text on to its sink and ends the process when a file takes less than all of it.
 */
#include "text_sink.h"

#include "common/fatal_exit.h"
#include "common/output_stream.h"

#include <cerrno>
#include <cstring>

void send_text(std::string& text, const text_sink& sink)
{
    if (sink.kind == sink_held)
        return;
    if (sink.kind == sink_standard_output) {
        out_write(text);
    } else if (!text.empty() && std::fwrite(text.data(), 1, text.size(), sink.file) != text.size()) {
        // A short write may leave errno at 0, so EIO keeps the message from naming success.
        output_file_failed(sink.name, errno != 0 ? errno : EIO);
    }
    text.clear();
}

void output_file_failed(const char* name, int error)
{
    std::fprintf(stderr, "error writing output file %s: %s\n", name, std::strerror(error));
    fatal_exit(1);
}
