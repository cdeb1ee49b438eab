/*
 * Reads identity values from small system text files and normalises their form. The UUID, the
 * model and the interface attributes go through readTrimmed(), which makes an unreadable file look
 * like an empty one; the fallbacks rest on that. macAddress() builds on ethernetInterfaces(),
 * whose sorting decides which interface is last. Nothing is cached, so each call reads the files
 * again.
 */
#include "DeviceIdentity.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {

namespace fs = std::filesystem;

static std::string readTrimmed(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // std::isspace is undefined for negative values, hence the unsigned char parameter.
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    // base() of the reverse iterator points just past the last non-space character, so the erase
    // removes the trailing blanks and line break.
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

static std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string DeviceIdentity::platformUUID(const std::string& dmiRoot, const std::string& machineIdPath) {
    std::string uuid = readTrimmed(dmiRoot + "/product_uuid");
    if (!uuid.empty())
        return upper(uuid);
    return upper(readTrimmed(machineIdPath));
}

// Keeps the hex digits and drops separators: "00:1A:2B:3C:4D:5E" becomes "001a2b3c4d5e". Anything
// but 12 digits, or all zeros, counts as no address.
static std::string compactMac(const std::string& address) {
    std::string hex;
    for (char c : address)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (hex.size() != 12 || hex == "000000000000")
        return {};
    return hex;
}

std::vector<std::pair<std::string, std::string>> DeviceIdentity::ethernetInterfaces(const std::string& netRoot) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(netRoot, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified. The sort compares text, so "eth10" comes before "eth2".
    std::sort(names.begin(), names.end());

    std::vector<std::pair<std::string, std::string>> interfaces;
    for (const auto& name : names) {
        std::string folder = netRoot + "/" + name;
        if (name == "lo" || readTrimmed(folder + "/type") != "1")
            continue;
        std::string mac = compactMac(readTrimmed(folder + "/address"));
        if (!mac.empty())
            interfaces.emplace_back(name, mac);
    }
    return interfaces;
}

std::string DeviceIdentity::macAddress(const std::string& netRoot) {
    auto interfaces = ethernetInterfaces(netRoot);
    return interfaces.empty() ? "020000000000" : interfaces.back().second;
}

std::string DeviceIdentity::systemVersion(const std::string& osReleasePath) {
    std::ifstream in(osReleasePath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0)
            continue;
        // 11 is the length of "VERSION_ID=". For VERSION_ID="22.04" the rest has 7 characters, and
        // dropping the first and last leaves 22.04.
        std::string value = line.substr(11);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.substr(1, value.size() - 2);
        return value + "\n";
    }
    return {};
}

std::string DeviceIdentity::machineModel(const std::string& dmiRoot) { return readTrimmed(dmiRoot + "/product_name"); }

} // namespace platform
