// Fuzzing of the input stream and tandril-classic's record reader on random
// file contents, compared with the plain model of their rules.
#include "classic/classic_reader.h"
#include "common/input_stream.h"
#include "fuzz_support.h"
#include "reader_model.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* name = fuzz_input_file(data, size);
    file_text text = expected_text(data, size);
    check_stream(name, text);
    std::vector<uint8_t> bytes = expected_stream(text.bytes.data(), text.bytes.size());

    std::vector<model_record> expected;
    int expected_status = model_read(bytes, reader_rules::classic, UINT32_MAX, expected);
    // A file that is not whole gzip ends with status 1, at the reader's
    // first fault or at the inflater's, whichever the text reaches first;
    // a Ctrl-Z in the text may end the input before the inflater's fault.
    bool compare = text.ok || text.has_ctrl_z;

    open_input(name);
    reset_input();
    size_t seen = 0;
    int status = 0;
    fuzz_begin_tracking();
    try {
        while (!the_input.at_end) {
            classic_record* r = classic_read_record(name);
            if (r == nullptr)
                continue;
            if (!compare) {
                ++seen;
                classic_free_record(r);
                continue;
            }
            if (seen >= expected.size()) {
                if (!text.ok) { // the records of a text cut short by a fault
                    ++seen;
                    classic_free_record(r);
                    continue;
                }
                fuzz_fail("more records than expected");
            }
            const model_record& m = expected[seen++];
            if (std::memcmp(r->description, m.description.data(), classic_description_size) != 0)
                fuzz_fail("description differs");
            if (r->length != m.bases.size() || std::memcmp(r->bases, m.bases.data(), r->length) != 0)
                fuzz_fail("bases differ");
            classic_free_record(r);
        }
    } catch (const fuzz_exit& e) {
        status = e.status;
    }
    fuzz_end_tracking(status != 0);
    if (text.ok && status != expected_status)
        fuzz_fail("exit status differs");
    if (!text.ok && status != 1 && !(text.has_ctrl_z && status == expected_status))
        fuzz_fail("a file that is not whole gzip did not end with status 1");
    if (text.ok && seen != expected.size())
        fuzz_fail("fewer records than expected");
    return 0;
}
