#pragma once
// Unicode for names: their composed form, and letters compared whatever
// their case.

#include <cstddef>
#include <string>

// Characters in a name: a UTF-8 sequence counts one, any other byte one.
std::size_t chars(const std::string& s);
// The composed form (NFC) of a name in UTF-8; a byte that is no UTF-8
// stays as it is.
std::string nfc(const std::string& s);
// Equal once composed and every letter is folded to one case.
bool same_letters(const std::string& a, const std::string& b);
// What same_letters compares: two names are the same letters exactly
// when their keys are equal, so a long list is matched through a map.
std::u32string letters_key(const std::string& s);
