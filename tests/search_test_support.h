// Helpers shared by the search and report tests: settings made from a
// command line as a user types it, and states shown in failure messages.
#pragma once

#include "file_text.h"
#include "owned_record.h"
#include "engine/repeat_state.h"
#include "settings.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The settings that parse_command_line derives from these options (the
// program name and a file name are added).  Fails the calling test when
// the command line is refused.
settings settings_from(const std::vector<std::string>& options);

// Every field of a state, for failure messages and comparisons.
std::ostream& operator<<(std::ostream& os, const repeat_state& s);
