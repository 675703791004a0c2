// Decimal numbers appended to a text, without the C library's locale.
#pragma once

#include <cstdint>
#include <string>

void append_number(std::string& text, int64_t value);
void append_unsigned(std::string& text, uint64_t value);
