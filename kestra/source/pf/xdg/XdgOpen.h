#pragma once

#include <string>

namespace pf::xdg {

// Starts xdg-open from PATH with the URL as its one argument, never through a shell, and waits for
// it; true when it exited with status 0.
bool openWithXdgOpen(const std::string& url);

} // namespace pf::xdg
