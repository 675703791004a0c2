/*
 * Turns option lists into settings through the command-line parser and prints a repeat state as
 * one braced line.
 */
#include "search_test_support.h"

#include "command_line.h"
#include "random_cases.h"

#include <gtest/gtest.h>

settings settings_from(const std::vector<std::string>& options)
{
    command_line parsed = parse_options(options);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the settings are
    // returned even after a refusal.
    EXPECT_EQ(parsed.ok, 1) << "command line refused";
    return parsed.values;
}

std::ostream& operator<<(std::ostream& os, const repeat_state& s)
{
    return os << "{start " << s.start << " end " << s.end << " unit " << s.unit_length << " phase " << s.phase
              << " score " << s.score << " mis " << s.mismatches << " ins " << s.insertions << " del "
              << s.deletions << " n " << s.skipped_n << " depth " << s.depth << "}";
}
