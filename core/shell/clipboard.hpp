#pragma once
// The desktop clipboard (CLIPBOARD selection). Main thread only.

#include <cstdint>
#include <string>

namespace lumiscribe::shell {

void clipboard_write_text(const std::string& text);
// HTML with a plain-text alternative: paste targets pick whichever they understand.
void clipboard_write_html(const std::string& html, const std::string& alt_text);

// Each write gets the next serial number (from 1). The serial of the write the clipboard still
// holds, or 0 once another program (or a failed write) has taken the clipboard from us: whoever
// wants to replace one of our copies later checks that it is still there.
std::uint64_t clipboard_held_serial();

}  // namespace lumiscribe::shell
