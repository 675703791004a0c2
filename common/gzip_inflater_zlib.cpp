// The inflater on zlib, used where ISA-L is not installed: the same
// results, about half the speed.
#include "gzip_inflater.h"

#include <zlib.h>

namespace {

z_stream zlib_state;
bool zlib_ready = false;

} // namespace

void inflater_begin_member()
{
    if (!zlib_ready) {
        zlib_state = z_stream{};
        // 16 + 15: a gzip wrapper (not zlib's own) around a 32 KiB window.
        inflateInit2(&zlib_state, 16 + 15);
        zlib_ready = true;
    } else {
        inflateReset(&zlib_state);
    }
}

inflate_step inflater_run(const unsigned char* input, int input_count, unsigned char* output, int output_room)
{
    zlib_state.next_in = const_cast<unsigned char*>(input);
    zlib_state.avail_in = static_cast<uInt>(input_count);
    zlib_state.next_out = output;
    zlib_state.avail_out = static_cast<uInt>(output_room);
    int result = inflate(&zlib_state, Z_NO_FLUSH);
    inflate_step step;
    step.consumed = input_count - static_cast<int>(zlib_state.avail_in);
    step.produced = output_room - static_cast<int>(zlib_state.avail_out);
    if (result == Z_STREAM_END) {
        step.status = inflate_member_done;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
        // Z_BUF_ERROR only means no progress was possible: more input is needed.
        step.status = inflate_bad_data;
        step.problem = result == Z_DATA_ERROR && zlib_state.msg != nullptr ? zlib_state.msg : "corrupt data";
    }
    return step;
}

const char* inflater_library() { return "zlib"; }
