#pragma once

#include <string>

namespace pf {

// A UUID made once per installation and kept in the registry under "kestra" / "installationID".
// Every call saves the registry; its failures pass through.
std::string getInstallationID();

} // namespace pf
