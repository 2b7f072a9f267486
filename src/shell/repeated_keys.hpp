#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The keys that occur more than once in the same object of a JSON text, each as the JSON pointer
// of the member (as "/args/labels/quit"), in the order of their repetitions. A JSON reader keeps
// only the last of them, so a check that must refuse them looks here. Nothing for a text that is
// not JSON.
std::vector<std::string> repeated_keys(std::string_view text);

}  // namespace shell
