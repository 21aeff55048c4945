// Which way an alert reads: right to left when its message does, or, for a
// message without letters of either direction, when the person's language
// does. Every display mirrors the alert by this one rule.
#pragma once

#include <optional>
#include <string_view>

namespace wexel::text {

// The direction of the text's first letter that has one: true for right to
// left; none for text without such a letter (digits, punctuation, symbols).
std::optional<bool> TextIsRightToLeft(std::string_view utf8);

// Whether the language of the locale's messages (LC_ALL, LC_MESSAGES, LANG)
// is written right to left.
bool LocaleIsRightToLeft();

bool AlertIsRightToLeft(std::string_view message);

}  // namespace wexel::text
