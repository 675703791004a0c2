/*
 * Walks the arguments one option letter per call and reads numbers out of option arguments.
 * next_option keeps its place in the scanner struct between calls: it first goes on inside a group
 * of letters already begun, then takes the next argument. read_number works on its text alone.
 */
#include "option_scanner.h"

#include <cstring>

namespace {

// A letter that the option string lists; ':' itself is never a letter.
const char* find_letter(const char* option_string, char letter)
{
    // strchr also finds the terminating null, and the caller's look at entry[1] would then read
    // past the option string.
    if (letter == '\0' || letter == ':')
        return nullptr;
    return std::strchr(option_string, letter);
}

} // namespace

int next_option(option_scanner& s, int argc, char* const argv[], const char* option_string)
{
    const char* letter = nullptr;
    if (s.group_position != nullptr) {
        ++s.group_position;
        if (*s.group_position != '\0')
            letter = s.group_position;
        else
            s.group_position = nullptr;
    }
    if (letter == nullptr) {
        if (s.option_index >= argc)
            return -1;
        const char* candidate = argv[s.option_index];
        ++s.option_index;
        bool is_option = candidate[0] == '-' || candidate[0] == '/';
        // "/data/genome.fa": an absolute path, not a group of option letters.
        bool is_path = candidate[0] == '/' && std::strchr(candidate + 1, '/') != nullptr;
        if (!is_option || is_path) {
            // Given back, so option_index is left at the first operand.
            --s.option_index;
            s.option_argument = nullptr;
            return -1;
        }
        if (std::strcmp(candidate, "-") == 0 || std::strcmp(candidate, "--") == 0) {
            s.option_argument = nullptr;
            return -1;
        }
        letter = candidate + 1;
    }
    if (*letter == ':')
        return '?';
    const char* entry = find_letter(option_string, *letter);
    if (entry == nullptr) {
        // Also "/" alone: it names no letter.
        s.option_argument = nullptr;
        s.group_position = nullptr;
        return '?';
    }
    if (entry[1] == ':') {
        // With "t:" listed, "-t8" gives "8"; "-t" alone takes the whole next argument, even one
        // that begins with '-'.
        if (letter[1] != '\0') {
            s.option_argument = letter + 1;
        } else if (s.option_index < argc) {
            s.option_argument = argv[s.option_index];
            ++s.option_index;
        } else {
            s.option_argument = nullptr;
            s.group_position = nullptr;
            return '?';
        }
        s.group_position = nullptr;
        return *letter;
    }
    s.option_argument = nullptr;
    // The next call steps on before it reads, so "-ajp" gives a, j and p, then goes to the next
    // argument.
    s.group_position = letter;
    return *letter;
}

int32_t read_number(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate with saturation: one past the 32-bit range is enough to know.
    const int64_t limit = static_cast<int64_t>(INT32_MAX) + 1;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Clamping at each digit keeps value * 10 within 64 bits however long the text; 2147483648
        // is kept, as it is valid once negated.
        if (value > limit)
            value = limit;
        ++p;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    return static_cast<int32_t>(value);
}
