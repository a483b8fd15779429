// Code page 437, the PC character set in which every text of the game and of the BBS
// files is stored, and its mapping onto Unicode for terminals that speak UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quandrix {

// The Unicode character a PC screen shows for the byte: the box-drawing, block, accented
// and Greek characters for 128-255, the PC's glyphs (smileys, arrows, ...) for 1-31 and
// 127, and the ASCII character itself for 32-126.
char32_t Cp437ToUnicode(unsigned char byte);

// Appends the UTF-8 form of a Unicode character.
void AppendUtf8(std::string& out, char32_t ch);

// Converts text typed on a UTF-8 terminal into code page 437. ASCII stays as it is.
// Returns nothing when the text is not valid UTF-8 or holds a character code page 437
// does not have; the caller then keeps the bytes as typed.
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

}  // namespace quandrix
