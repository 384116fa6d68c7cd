#pragma once

#include <optional>
#include <string>

namespace vesk::platform {

enum class Stream { Input, Output, Error };

// Whether the stream is a terminal a person sits at.
bool isTerminal(Stream stream);

// One line from standard input, without its newline; nothing at its end.
std::optional<std::string> readInputLine();

}  // namespace vesk::platform
