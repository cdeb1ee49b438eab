#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Sources of the device's identity on a Linux desktop. Roots are parameters so tests can point
// them at a fixture tree.
class DeviceIdentity {
public:
    // DMI product UUID (as stored, upper-cased) when readable, else /etc/machine-id upper-cased;
    // "" when neither can be read.
    static std::string platformUUID(const std::string& dmiRoot = "/sys/class/dmi/id",
                                    const std::string& machineIdPath = "/etc/machine-id");

    // Ethernet interfaces (type 1, not loopback) in name order with their MAC as 12 lower-case
    // hex digits; interfaces without an address are left out.
    static std::vector<std::pair<std::string, std::string>>
    ethernetInterfaces(const std::string& netRoot = "/sys/class/net");

    // The MAC of the last Ethernet interface, or "020000000000" without one.
    static std::string macAddress(const std::string& netRoot = "/sys/class/net");

    // VERSION_ID of os-release followed by a line break, "" when missing.
    static std::string systemVersion(const std::string& osReleasePath = "/etc/os-release");

    // The DMI product name, "" when the system reports none.
    static std::string machineModel(const std::string& dmiRoot = "/sys/class/dmi/id");
};

} // namespace platform
