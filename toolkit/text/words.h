// The words the alert says itself (its kind for screen readers, the line
// mode's prompts), in the language of the person's locale where the
// program's catalogue has them, else in English. The labels, the message and
// the usage text are the caller's and the program's interface, never
// translated.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace wexel::text {

// The translation of english, in UTF-8. The catalogues are opened at the
// first word asked for, so that an alert that says none never looks.
const char* Words(const char* english);

// Marks words in a table for the catalogues; they are translated where they are said.
constexpr const char* WordsLater(const char* english)
{
    return english;
}

// pattern with {0}, {1}, ... replaced by the arguments, taken literally.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> arguments);

}  // namespace wexel::text
