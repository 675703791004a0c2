// The inflater on zlib, used where ISA-L is not installed: the same
// results, about half the speed.
#include "common/gzip_inflater.h"

#include "common/fatal_exit.h"
#include "common/out_of_memory.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

z_stream zlib_state;
bool zlib_ready = false;

// zlib's own words, put into those the ISA-L inflater uses, so that a
// damaged file gets the same message from either build.  Every fault inside
// the deflate stream is "invalid deflate data" in both.
const char* problem_text(int result, const char* message)
{
    if (result != Z_DATA_ERROR || message == nullptr)
        return "corrupt data";
    if (std::strcmp(message, "incorrect data check") == 0 || std::strcmp(message, "incorrect length check") == 0)
        return "checksum mismatch";
    if (std::strcmp(message, "unknown compression method") == 0)
        return "unsupported compression method";
    if (std::strcmp(message, "incorrect header check") == 0 || std::strcmp(message, "unknown header flags set") == 0 ||
        std::strcmp(message, "header crc mismatch") == 0)
        return "invalid gzip header";
    return "invalid deflate data";
}

// zlib takes its state and window from the heap; without them no more of
// the input can be read, which is the reader's out-of-memory fault.
[[noreturn]] void no_memory()
{
    out_of_memory(stage_reader);
}

} // namespace

void inflater_begin_member()
{
    if (!zlib_ready) {
        zlib_state = z_stream{};
        // 16 + 15: a gzip wrapper (not zlib's own) around a 32 KiB window.
        if (inflateInit2(&zlib_state, 16 + 15) != Z_OK)
            no_memory();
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
    if (result == Z_MEM_ERROR)
        no_memory();
    if (result == Z_STREAM_END) {
        step.status = inflate_member_done;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
        // Z_BUF_ERROR only means no progress was possible: more input is needed.
        step.status = inflate_bad_data;
        step.problem = problem_text(result, zlib_state.msg);
    }
    return step;
}

const char* inflater_library() { return "zlib"; }
