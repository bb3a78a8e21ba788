#include "pf/InstallationID.h"

#include "pf/UUID.h"
#include "util/RegistryAccessor.h"

namespace pf {

std::string getInstallationID() {
    util::RegistryAccessor accessor;
    // A "kestra" node that is not an object throws util::JSON::BadType.
    util::JSON& id = accessor.getRegistry()["kestra"]["installationID"];
    if (id.getType() != util::JSON::String) id = UUID().generate();
    return id.getString();
}

} // namespace pf
