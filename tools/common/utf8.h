// Names as bytes: file names and the names inside game files are whatever bytes their makers
// used, most often UTF-8, often a legacy code page, sometimes neither.
#pragma once
#include <cstddef>
#include <string>

// The length of the well-formed UTF-8 sequence at `s[i]` (1 to 4), or 0 when the byte there
// does not start one (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF,
// or a sequence cut short).
size_t utf8SequenceLength(const std::string& s, size_t i);

// Appends `bytes` to `out` as a JSON string, quotes included. UTF-8 is written as it is; a
// byte that is not part of well-formed UTF-8 is written as the escape of a lone surrogate,
// U+DC80 + the byte ("\udcff" for 0xFF), as Python's "surrogateescape" decodes it, so the
// exact bytes can be had back: every name stays distinct and can be opened again.
void appendJsonString(std::string& out, const std::string& bytes);
