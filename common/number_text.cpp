/*
 * Writes integers in decimal; the appending functions format into a stack array first.
 */
#include "common/number_text.h"

char* put_unsigned(char* at, uint64_t value)
{
    char digits[24];
    int n = 0;
    // 305 is stored as 5, 0, 3 and copied out backwards; testing last gives zero its one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *at++ = digits[--n];
    return at;
}

char* put_number(char* at, int64_t value)
{
    if (value >= 0)
        return put_unsigned(at, static_cast<uint64_t>(value));
    *at++ = '-';
    // Unsigned subtraction wraps, so the lowest int64_t yields 9223372036854775808, where signed
    // negation would overflow.
    return put_unsigned(at, uint64_t{0} - static_cast<uint64_t>(value));
}

void append_unsigned(std::string& text, uint64_t value)
{
    char digits[24];
    text.append(digits, static_cast<size_t>(put_unsigned(digits, value) - digits));
}

void append_number(std::string& text, int64_t value)
{
    char digits[24];
    text.append(digits, static_cast<size_t>(put_number(digits, value) - digits));
}
