#pragma once
// The desktop clipboard (CLIPBOARD selection). Main thread only.

#include <string>

namespace lumiscribe::shell {

void clipboard_write_text(const std::string& text);
// HTML with a plain-text alternative: paste targets pick whichever they understand.
void clipboard_write_html(const std::string& html, const std::string& alt_text);

}  // namespace lumiscribe::shell
