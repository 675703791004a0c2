// Fuzzing of the input stream and tandril's record reader on random file
// contents.  Both are compared with a plain model written from their rules:
// the stream must deliver the file's bytes with CR LF as LF and nothing from
// the first Ctrl-Z on; the reader must hand out the same records and end
// with the same status.
#include "fasta_reader.h"
#include "fuzz_support.h"
#include "input_stream.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> expected_stream(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 26)
            break;
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        out.push_back(data[i]);
    }
    return out;
}

struct model_record {
    char description[description_size];
    std::vector<char> bases;
};

// The reader's rules over the delivered bytes, one byte of pushback.
struct model_reader {
    const std::vector<uint8_t>& bytes;
    size_t position = 0;
    int pushback = -1;
    bool at_end = false;
    uint64_t limit;

    bool next(uint8_t& c)
    {
        if (pushback >= 0) {
            c = static_cast<uint8_t>(pushback);
            pushback = -1;
            return true;
        }
        if (position == bytes.size()) {
            at_end = true;
            return false;
        }
        c = bytes[position++];
        return true;
    }

    // Fills the records read and returns the final status.
    int run(std::vector<model_record>& records)
    {
        while (!at_end) {
            model_record r{};
            int stored = 0;
            bool seen = false, complete = false;
            uint8_t c;
            while (!at_end && next(c)) {
                if (c == '\n') {
                    if (seen) {
                        complete = true;
                        break;
                    }
                    continue;
                }
                if (!seen) {
                    if (c == ' ' || c == '\t')
                        continue;
                    seen = true;
                }
                if (stored < description_size)
                    r.description[stored++] = static_cast<char>(c);
            }
            if (!complete)
                continue; // dropped; at_end is set
            if (r.description[0] != '>')
                return 1;
            while (!at_end && next(c)) {
                if (c == '>') {
                    pushback = c;
                    break;
                }
                uint8_t u = c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
                char base;
                if (u >= 'A' && u <= 'Z') {
                    if (u == 'X')
                        continue;
                    base = u == 'A' || u == 'C' || u == 'G' || u == 'T' ? static_cast<char>(u) : 'N';
                } else if (u == '-' || u == '*') {
                    base = 'N';
                } else if (u == '\n' || u == ' ' || u == '\t') {
                    continue;
                } else {
                    return 1; // bad character
                }
                if (r.bases.size() == limit)
                    return 1; // record too long
                r.bases.push_back(base);
            }
            if (!r.bases.empty())
                records.push_back(r);
        }
        return 0;
    }
};

void check_stream(const char* name, const std::vector<uint8_t>& expected)
{
    open_input(name);
    reset_input();
    size_t delivered = 0;
    unsigned char c;
    while (next_char(&c)) {
        if (delivered >= expected.size() || c != expected[delivered])
            fuzz_fail("stream delivered a wrong byte");
        // Every fifth byte is given back once and must come again.
        if (delivered % 5 == 3) {
            push_back_char(c);
            unsigned char again;
            if (!next_char(&again) || again != c)
                fuzz_fail("pushed-back byte not delivered again");
        }
        ++delivered;
    }
    if (delivered != expected.size() || !the_input.at_end)
        fuzz_fail("stream ended early or without at_end");
    if (next_char(&c))
        fuzz_fail("stream delivered a byte after its end");
    push_back_char('>');
    if (!next_char(&c) || c != '>' || next_char(&c))
        fuzz_fail("pushback after the end");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* name = fuzz_input_file(data, size);
    std::vector<uint8_t> bytes = expected_stream(data, size);
    check_stream(name, bytes);

    // Some inputs also run against a short record limit.
    uint64_t limit = size % 5 == 0 ? 1 + size % 61 : UINT32_MAX;
    std::vector<model_record> expected;
    model_reader model{bytes, 0, -1, false, limit};
    int expected_status = model.run(expected);

    record_length_limit = limit;
    open_input(name);
    reset_input();
    size_t seen = 0;
    int status = 0;
    fuzz_begin_tracking();
    try {
        while (!the_input.at_end) {
            sequence_record* r = read_record(name);
            if (r == nullptr)
                continue;
            if (seen >= expected.size())
                fuzz_fail("more records than expected");
            const model_record& m = expected[seen++];
            if (std::memcmp(r->description, m.description, description_size) != 0)
                fuzz_fail("description differs");
            if (r->length != m.bases.size() || std::memcmp(r->bases, m.bases.data(), r->length) != 0)
                fuzz_fail("bases differ");
            free_record(r);
        }
    } catch (const fuzz_exit& e) {
        status = e.status;
    }
    fuzz_end_tracking(status != 0);
    record_length_limit = UINT32_MAX;
    if (status != expected_status)
        fuzz_fail("exit status differs");
    if (seen != expected.size())
        fuzz_fail("fewer records than expected");
    return 0;
}
