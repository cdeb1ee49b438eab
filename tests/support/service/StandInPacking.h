#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace testsupport {

// The service's packed body, as the service itself speaks it: JSON, gzip (compressed mode only),
// AES-256-CBC under a PBKDF2-HMAC-SHA1 key, standard Base64. The triples are read from the
// settings at each call ("FirstCipher*" for the compressed mode, "SecondCipher*" otherwise).
namespace standinpacking {

// The Base64 text of the packed JSON text; "" when a step fails.
std::string pack(const std::string& jsonText, bool compressed);
// The plain JSON text of a packed body; none when any step fails.
std::optional<std::string> unpack(const std::string& body, bool compressed);

} // namespace standinpacking
} // namespace testsupport
