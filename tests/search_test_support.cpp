#include "search_test_support.h"

#include "command_line.h"
#include "random_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

exact_record::exact_record(const std::string& description, const std::string& bases)
    : storage(new char[bases.empty() ? 1 : bases.size()])
{
    std::memcpy(record.description, description.data(), std::min<size_t>(description.size(), description_size - 1));
    std::memcpy(storage.get(), bases.data(), bases.size());
    record.bases = storage.get();
    record.length = static_cast<uint32_t>(bases.size());
    record.capacity = bases.size();
}

settings settings_from(const std::vector<std::string>& options)
{
    command_line parsed = parse_options(options);
    EXPECT_EQ(parsed.ok, 1) << "command line refused";
    return parsed.values;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::ostream& operator<<(std::ostream& os, const repeat_state& s)
{
    return os << "{start " << s.start << " end " << s.end << " unit " << s.unit_length << " phase " << s.phase
              << " score " << s.score << " mis " << s.mismatches << " ins " << s.insertions << " del "
              << s.deletions << " n " << s.skipped_n << " depth " << s.depth << "}";
}
