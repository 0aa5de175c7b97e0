// The page's address as the program's command line: ?start= (--start-at), ?t= (a moment in
// seconds), ?machine=, ?sound= and ?typed= (one a line; --typed), handed over by the page as
// name and value in turn. What is wrong with them is said in the address's words.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "host/shared/options.h"

// `settings`: the address's names and values in turn, as the page hands them (other names are
// the page's own and are left alone). On an error, the line to show on the page.
std::optional<std::string> ParseAddress(const std::vector<std::string>& settings, Options* out);
