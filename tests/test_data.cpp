#include "test_data.h"

#include <cstdio>

std::string data_file_text(const std::string& name)
{
    std::string command = "gzip -dc '" TEST_DATA_DIR "/" + name + "'";
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, n);
    if (::pclose(pipe) != 0)
        text.clear();
    return text;
}
