/*
 * Splits a block at its first line feed: the bytes up to it are scanned as bases for the head,
 * then a loop alternates between finding a '>' and finding where that description line ends, until
 * the block's end or a Ctrl-Z.
 */
#include "block_summary.h"

namespace {

constexpr unsigned char end_of_text = 26; // Ctrl-Z

} // namespace

void summarize_block(const stored_input& input, uint64_t start, uint64_t end, block_summary& s)
{
    const unsigned char* data = input.data;
    s.start = start;
    s.input_ends = end == input.size;
    s.marks.clear();
    s.head_lines = 0;
    s.tail_lines = 0;
    // A Ctrl-Z ends the input: the scans below stop at it too, and the block
    // is cut there.
    const uint64_t line_feed = find_line_end(input, start, end);
    if (line_feed < end && data[line_feed] == end_of_text) {
        end = line_feed;
        s.input_ends = 1;
    }
    s.end = end;
    s.line_feed = line_feed;
    // The limit lies one past the line feed, so that it is counted in head_lines.
    const uint64_t head_limit = line_feed < end ? line_feed + 1 : end;
    s.head_end = find_sequence_end(input, start, head_limit, s.head_lines);
    if (line_feed == end)
        return;
    uint64_t at = line_feed + 1;
    for (;;) {
        uint64_t lines = 0;
        // For "ACGT\n>d\nAC\n" from 0, the first pass marks {5, 7, 0}; the second meets the end
        // and leaves tail_lines at 1.
        const uint64_t greater = find_sequence_end(input, at, end, lines);
        if (greater == end || data[greater] == end_of_text) {
            s.tail_lines = lines;
            if (greater != end) {
                s.end = greater;
                s.input_ends = 1;
            }
            return;
        }
        uint64_t line_end = find_line_end(input, greater, end);
        if (line_end < end && data[line_end] == end_of_text) {
            // The input ends inside the description line.
            s.end = line_end;
            s.input_ends = 1;
        }
        s.marks.push_back(description_mark{greater, line_end, lines});
        // The description fills the rest of the block, so no bases follow and tail_lines stays 0.
        if (line_end == s.end)
            return;
        at = line_end + 1;
    }
}
