#include "common/number_text.h"

void append_unsigned(std::string& text, uint64_t value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        text.push_back(digits[--n]);
}

void append_number(std::string& text, int64_t value)
{
    if (value < 0) {
        text.push_back('-');
        append_unsigned(text, static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
    } else {
        append_unsigned(text, static_cast<uint64_t>(value));
    }
}
