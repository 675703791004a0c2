#include "search_test_support.h"

#include "command_line.h"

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
    std::vector<std::string> all = {"tandril"};
    all.insert(all.end(), options.begin(), options.end());
    all.push_back("x.fa");
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    command_line parsed = parse_command_line(static_cast<int>(all.size()), argv.data());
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
