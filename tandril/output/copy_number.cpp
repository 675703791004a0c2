#include "copy_number.h"

#include "common/number_text.h"

void append_copies(std::string& text, uint64_t span, int32_t unit_length)
{
    uint64_t unit = unit_length > 0 ? static_cast<uint64_t>(unit_length) : 1;
    uint64_t tenths = (span * 20 + unit) / (2 * unit); // spans are below 2^32: no overflow
    append_unsigned(text, tenths / 10);
    text.push_back('.');
    text.push_back(static_cast<char>('0' + tenths % 10));
}

int has_copies(uint64_t span, int32_t unit_length, int64_t least_milli)
{
    if (least_milli <= 0)
        return 1;
    // Both sides stay far below 2^63: spans below 2^32 times 1000, and at
    // most 10^9 thousandths times a unit of 5.
    return span * 1000 >= static_cast<uint64_t>(least_milli) * static_cast<uint64_t>(unit_length) ? 1 : 0;
}
