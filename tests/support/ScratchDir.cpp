/*
 * Writes content byte for byte under the scratch folder, creating missing parent folders first, so
 * "a/b.txt" works as a name.
 */
#include "ScratchDir.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

void ScratchDir::write(const std::string& name, const std::string& content) const {
    std::filesystem::path target = file(name);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << content;
}

} // namespace testsupport
