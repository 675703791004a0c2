/*
 * Copies a description, cut to description_size - 1 bytes so that a zero byte still ends it, and
 * the bases; empty text gets a one-byte block but length 0.
 */
#include "owned_record.h"

#include <algorithm>
#include <cstring>

owned_record::owned_record(const std::string& description, const std::string& text)
    : bases(text), storage(new char[text.empty() ? 1 : text.size()])
{
    std::memcpy(record.description, description.data(), std::min<size_t>(description.size(), description_size - 1));
    std::memcpy(storage.get(), text.data(), text.size());
    record.bases = storage.get();
    record.length = static_cast<uint32_t>(text.size());
    record.capacity = text.size();
}
