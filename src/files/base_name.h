// The base name of a test, from the first argument of the command line.
#pragma once

#include <string>

namespace kiz {

// The argument as typed, with a trailing ".QST" (in any case) taken off when
// the name with a second ".QST" does not exist: shell completion types
// "NOM.QST", and the program adds the extension itself. Where such a doubled
// name exists the argument is kept as it is, as it always was.
std::string base_name_of(const std::string& argument);

}  // namespace kiz
