// Decimal numbers appended to a text, without the C library's locale.
#pragma once

#include <cstdint>
#include <string>

void append_number(std::string& text, int64_t value);
void append_unsigned(std::string& text, uint64_t value);

// The same digits written at `at` (room for 21 bytes); returns the byte
// after them.  For lines built in a fixed buffer.
char* put_number(char* at, int64_t value);
char* put_unsigned(char* at, uint64_t value);
