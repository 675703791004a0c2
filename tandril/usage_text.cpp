/*
 * Builds the command-line help as one string and writes it to standard error. The first line is
 * put together around the program name, the rest is copied from a constant table, and printing
 * goes through the same builder, so both give the same text.
 */
#include "usage_text.h"

#include <cstdio>

namespace {

// Line 1 is shown with "%s" for reference: usage_text builds it with the
// program name in its place.
const char* const usage_lines[] = {
    "Usage: %s -umnsfr _fasta_file\n",
    "where:\n",
    "-a      show all (even when there is no repeat)\n",
    "-x      dont bother finding the canonical repeat unit\n",
    "-u int  max unit length [-v, 5]\n",
    "-v int  min unit length [1, -u]\n",
    "-m int  points for a match [1,)\n",
    "-n int  points for a mis-match (,-1]\n",
    "-s int  min score [5,)\n",
    "-j      adjust scores for the first unit cell.\n",
    "-e int  errors per 100 bases, -ve means ignore [-1,100].\n",
    "-p      report score as percent perfection.\n",
    "-f int  fail score (,-1]\n",
    "-d int  max degrade and still continue, in bases.\n",
    "-r int  max recursion [0, 100] (0 ==> perfect only)\n",
    "-R int  max recursion [0, 100], and do recursions only if\n",
    "        score is at least unit length times score for a match.\n",
    "        Zero implies only perfect repeats will be found.\n",
    "-A      set -r automatically (by unit cell), and set -j.\n",
    "-F int  output this many bases flanking the repeat [0, 1000].\n",
    "-L int  min length of SSR to report.\n",
    "-l int  max chars on an output line [-1,).\n",
    "        -1 means no limit, or one line no matter how long \n",
    "        0 means dont output the repeat sequence at all\n",
    "-z      do not collapse unit cell to canonical strand\n",
};

} // namespace

std::string usage_text(const char* program_name)
{
    std::string text = "Usage: ";
    // Appending a null pointer to a std::string is undefined, so a null name becomes a visible
    // word instead.
    text.append(program_name != nullptr ? program_name : "(null)");
    // Repeats the tail of the table's entry 0, which is not itself output: a change to the first
    // line must be made here.
    text.append(" -umnsfr _fasta_file\n");
    // Starts at 1 because entry 0 would be copied with its "%s" unexpanded; with 25 entries, i
    // runs from 1 to 24.
    for (size_t i = 1; i < sizeof usage_lines / sizeof usage_lines[0]; ++i)
        text.append(usage_lines[i]);
    return text;
}

void print_usage(const char* program_name)
{
    std::string text = usage_text(program_name);
    // Written by length, not as a format, so a '%' in the program name comes out unchanged.
    std::fwrite(text.data(), 1, text.size(), stderr);
}
