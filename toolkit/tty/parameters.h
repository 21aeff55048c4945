// The parameterised strings of terminfo(5): a capability with its
// parameters filled in, and the padding it asks for taken out, for the
// terminal would show the padding as text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace wexel::tty {

// The string with its %-codes interpreted for the numbers given (%p1 the
// first of them); padding delays ($<5>, $<2*/>) are dropped.
std::string Expand(std::string_view capability, std::initializer_list<int> parameters = {});

// The string as it is, less its padding delays.
std::string WithoutPadding(std::string_view capability);

}  // namespace wexel::tty
