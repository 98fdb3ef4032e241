#pragma once
// Hands a URL to the desktop's default handler (browser, mail client, dialer).

#include <string>

#include "system/result.hpp"

namespace lumiscribe::shell {

// Only http, https, mailto and tel: a page must not be able to launch local files or programs.
Status open_url(const std::string& url);

}  // namespace lumiscribe::shell
