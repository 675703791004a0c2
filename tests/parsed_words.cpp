/*
 * Builds a null-terminated argv and parses it; each string has its own heap allocation, so growth
 * of the static list never moves text that argv points to.
 */
#include "parsed_words.h"

#include <memory>

command_line parse_words(const std::vector<std::string>& words)
{
    static std::vector<std::unique_ptr<std::string>> texts;
    std::vector<char*> argv;
    texts.push_back(std::make_unique<std::string>("tandril"));
    argv.push_back(texts.back()->data());
    for (const std::string& w : words) {
        texts.push_back(std::make_unique<std::string>(w));
        argv.push_back(texts.back()->data());
    }
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
}
