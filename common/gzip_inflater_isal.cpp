// The inflater on ISA-L's igzip: the fastest inflate packaged by Debian
// (bench/gzip_bench.sh compares it with zcat).
#include "common/gzip_inflater.h"

#include <isa-l/igzip_lib.h>

namespace {

inflate_state isal_state; // about 40 KiB: kept out of the stack, one per process

const char* problem_text(int result)
{
    switch (result) {
    // igzip and zlib do not sort a damaged deflate stream alike (a bad code
    // length set is a block fault for one and a symbol fault for the other):
    // one wording for all three, so that both builds say the same.
    case ISAL_INVALID_BLOCK:
    case ISAL_INVALID_SYMBOL:
    case ISAL_INVALID_LOOKBACK: return "invalid deflate data";
    case ISAL_INVALID_WRAPPER: return "invalid gzip header";
    case ISAL_UNSUPPORTED_METHOD: return "unsupported compression method";
    case ISAL_INCORRECT_CHECKSUM: return "checksum mismatch";
    case ISAL_NEED_DICT: return "preset dictionary required";
    default: return "corrupt data";
    }
}

} // namespace

void inflater_begin_member()
{
    isal_inflate_init(&isal_state);
    isal_state.crc_flag = ISAL_GZIP; // parse the header, verify CRC-32 and length in the trailer
}

inflate_step inflater_run(const unsigned char* input, int input_count, unsigned char* output, int output_room)
{
    isal_state.next_in = const_cast<unsigned char*>(input);
    isal_state.avail_in = static_cast<uint32_t>(input_count);
    isal_state.next_out = output;
    isal_state.avail_out = static_cast<uint32_t>(output_room);
    int result = isal_inflate(&isal_state);
    inflate_step step;
    step.consumed = input_count - static_cast<int>(isal_state.avail_in);
    step.produced = output_room - static_cast<int>(isal_state.avail_out);
    if (result < 0) {
        step.status = inflate_bad_data;
        // igzip reports a wrong header checksum (FHCRC) as it reports a wrong
        // trailer: until the header is parsed it is a header fault, worded
        // as zlib's build words it.
        if (result == ISAL_INCORRECT_CHECKSUM && isal_state.wrapper_flag == 0)
            result = ISAL_INVALID_WRAPPER;
        step.problem = problem_text(result);
    } else if (isal_state.block_state == ISAL_BLOCK_FINISH) {
        step.status = inflate_member_done;
    }
    return step;
}

const char* inflater_library() { return "isa-l igzip"; }
