// Fuzzing of a whole tandril-classic run on random bytes: the driver's loop
// of reading, scanning and releasing records, with the report sent to
// /dev/null under the sanitizers and the leak check.
#include "classic/classic_reader.h"
#include "classic/classic_search.h"
#include "common/input_stream.h"
#include "common/output_stream.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* name = fuzz_input_file(data, size);
    int status = 0;
    fuzz_begin_tracking();
    try {
        open_input(name);
        reset_input();
        while (!the_input.at_end) {
            classic_record* record = classic_read_record(name);
            if (record == nullptr)
                continue;
            classic_scan(*record);
            classic_free_record(record);
        }
        out_flush();
    } catch (const fuzz_exit& e) {
        status = e.status;
    }
    fuzz_end_tracking(status != 0);
    if (status != 0 && status != 1)
        fuzz_fail("a run ended with a status other than 0 or 1");
    return 0;
}
