/*
 * Predicts what the program's input stream and record readers should make of a file. expected_text
 * yields the plain or inflated bytes, and expected_stream applies the line-end and Ctrl-Z rules to
 * them. check_stream runs the real stream against that result and aborts the harness on a
 * difference. model_read works apart from the real stream: it parses delivered bytes into records
 * and returns an exit status.
 */
#include "reader_model.h"

#include "common/input_stream.h"
#include "fuzz_support.h"

#include <zlib.h>

namespace {

constexpr size_t description_bytes = 1024;

struct model_stream {
    const std::vector<uint8_t>& bytes;
    size_t position = 0;
    // An int, so that -1 can mean "nothing held" beside all 256 byte values; there is room for one
    // byte.
    int pushback = -1;
    bool at_end = false;

    bool next(uint8_t& c)
    {
        if (pushback >= 0) {
            c = static_cast<uint8_t>(pushback);
            pushback = -1;
            return true;
        }
        if (position == bytes.size()) {
            // Set by the read that finds nothing left, not by the one that delivers the last byte.
            at_end = true;
            return false;
        }
        c = bytes[position++];
        return true;
    }
};

// The base a sequence byte adds: 0 for a byte passed over, -1 for a bad one.
int base_of(uint8_t c, reader_rules rules)
{
    if (c == '\n' || c == ' ' || c == '\t')
        return 0;
    uint8_t u = c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
    if (rules == reader_rules::classic)
        return u >= 'A' && u <= 'Z' ? u : -1;
    if (u >= 'A' && u <= 'Z') {
        // Tested before the rule for other letters, which would turn X into N.
        if (u == 'X')
            return 0;
        return u == 'A' || u == 'C' || u == 'G' || u == 'T' ? u : 'N';
    }
    // A lone CR is bad here, since expected_stream removes a CR only before LF.
    return u == '-' || u == '*' ? 'N' : -1;
}

} // namespace

file_text expected_text(const uint8_t* data, size_t size)
{
    file_text text;
    if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) {
        text.bytes.assign(data, data + size);
        return text;
    }
    size_t at = 0;
    while (at < size && text.ok) {
        // Zero bytes after a member are padding when nothing but zeros follows.
        if (at > 0 && data[at] == 0) {
            while (at < size && data[at] == 0)
                ++at;
            if (at < size)
                text.ok = 0; // data behind the padding
            break;
        }
        if (size - at < 2 || data[at] != 0x1f || data[at + 1] != 0x8b) {
            text.ok = 0; // bytes after a member that begin no other member
            break;
        }
        z_stream z{};
        // Adding 16 makes zlib accept only the gzip wrapper and check its checksum and length.
        // Each member gets a fresh state.
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
            fuzz_fail("inflateInit2");
        z.next_in = const_cast<Bytef*>(data + at);
        z.avail_in = static_cast<uInt>(size - at);
        int result;
        do {
            unsigned char out[16384];
            z.next_out = out;
            z.avail_out = sizeof out;
            result = inflate(&z, Z_NO_FLUSH);
            // Appended before the result is looked at, so the bytes inflated ahead of a fault are
            // kept. A cut-off member ends the loop too, because inflate reports a buffer error
            // once it can make no progress.
            text.bytes.insert(text.bytes.end(), out, out + (sizeof out - z.avail_out));
        } while (result == Z_OK);
        // What zlib left unread begins the next member: with size 100 and 30 bytes left, at
        // becomes 70.
        at = size - z.avail_in;
        inflateEnd(&z);
        if (result != Z_STREAM_END)
            text.ok = 0; // corrupt or cut short
    }
    for (uint8_t b : text.bytes)
        text.has_ctrl_z |= b == 26;
    return text;
}

std::vector<uint8_t> expected_stream(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 26)
            break;
        // Steps onto the LF, which is then stored in place of the pair. CR CR LF gives CR LF: the
        // first CR has no LF right behind it and stays.
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        out.push_back(data[i]);
    }
    return out;
}

void check_stream(const char* name, const file_text& text)
{
    std::vector<uint8_t> expected = expected_stream(text.bytes.data(), text.bytes.size());
    // A whole file must reach its end and a damaged one must fail; a damaged one with a Ctrl-Z may
    // do either.
    bool may_fail = !text.ok;
    bool may_end = text.ok || text.has_ctrl_z;
    open_input(name);
    reset_input();
    size_t delivered = 0;
    unsigned char c;
    try {
        while (next_char(&c)) {
            // Before a fault, only the bytes inflated before it are known.
            if (text.ok && delivered >= expected.size())
                fuzz_fail("stream delivered more bytes than the text holds");
            if (delivered < expected.size() && c != expected[delivered])
                fuzz_fail("stream delivered a wrong byte");
            // Every fifth byte is given back once and must come again.
            if (delivered % 5 == 3) {
                push_back_char(c);
                unsigned char again;
                if (!next_char(&again) || again != c)
                    fuzz_fail("pushed-back byte not delivered again");
            }
            // Counts a byte once even when it was given back and read twice, so the index into
            // expected stays right.
            ++delivered;
        }
    } catch (const fuzz_exit& e) {
        if (!may_fail || e.status != 1)
            fuzz_fail("the stream ended the run on a whole file, or with a status other than 1");
        return;
    }
    if (!may_end)
        fuzz_fail("a file that is not whole gzip was read to its end");
    if (delivered != expected.size() || !the_input.at_end)
        fuzz_fail("stream ended early or without at_end");
    // The end must hold when asked again, and below it must hold again after one pushed-back byte.
    if (next_char(&c))
        fuzz_fail("stream delivered a byte after its end");
    push_back_char('>');
    if (!next_char(&c) || c != '>' || next_char(&c))
        fuzz_fail("pushback after the end");
}

int model_read(const std::vector<uint8_t>& bytes, reader_rules rules, uint64_t limit,
               std::vector<model_record>& records)
{
    model_stream in{bytes};
    while (!in.at_end) {
        model_record r;
        r.description.assign(description_bytes, 0);
        size_t stored = 0;
        bool seen = false, complete = false;
        uint8_t c;
        while (!in.at_end && in.next(c)) {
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
            // A longer description fills all 1024 bytes, leaving no zero at the end; the rest of
            // its line is read and dropped.
            if (stored < description_bytes)
                r.description[stored++] = static_cast<char>(c);
        }
        // Comes before the '>' test, so a last line "abc" without a line end gives status 0, not
        // 1.
        if (!complete)
            continue; // dropped; the input is over
        if (r.description[0] != '>')
            return 1;
        while (!in.at_end && in.next(c)) {
            if (c == '>') {
                // A '>' ends the record even in the middle of a line; it is held back because the
                // next description must start with it.
                in.pushback = c;
                break;
            }
            int base = base_of(c, rules);
            if (base < 0)
                return 1;
            if (base == 0)
                continue;
            // Tested before adding, so a record of exactly limit bases passes: with limit 4 the
            // fifth base returns 1. Bytes passed over do not count, and records finished earlier
            // stay in the list.
            if (r.bases.size() == limit)
                return 1;
            r.bases.push_back(static_cast<char>(base));
        }
        // A description with no bases behind it leaves no record and is no error.
        if (!r.bases.empty())
            records.push_back(r);
    }
    return 0;
}
