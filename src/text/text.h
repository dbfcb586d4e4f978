#pragma once
// Names as Unicode text: composed, their cases folded, their characters
// counted. A byte that is no UTF-8 stays as it is and is a character of
// its own, unlike any letter, and no mark composes across it.

#include <cstddef>
#include <string>
#include <string_view>

// The composed form (NFC) of a name in UTF-8.
std::string nfc(const std::string& s);
// Equal once composed and every letter is folded to one case, for every
// letter that has cases in Unicode.
bool same_letters(const std::string& a, const std::string& b);
// What same_letters compares: two names are the same letters exactly
// when their keys are equal, so a long list is matched through a map.
// A byte that is no UTF-8 is 0x110000 + the byte.
std::u32string letters_key(const std::string& s);
// Characters in a name: a UTF-8 sequence counts one, any other byte one.
std::size_t chars(const std::string& s);
// UTF-16 code units, two bytes each, little- or big-endian, as UTF-8,
// appended to out; false where they are no text: a byte left over, or
// half a surrogate pair.
bool utf16_to_utf8(std::string_view units, bool big_endian, std::string& out);

// What the build composes and folds by, for text.cpp: utf8proc
// (utf8proc.cpp), or on Windows tables of its own (tables.cpp).
namespace unicode {
// The composed form of valid UTF-8, appended to out; false, with out as
// it was, where that refuses the text.
bool compose(std::string_view utf8, std::u32string& out);
// The one case a character's cases fold to.
char32_t fold(char32_t c);
}  // namespace unicode
