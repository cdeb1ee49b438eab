#pragma once

#include <QTemporaryDir>
#include <string>

namespace testsupport {

// A temporary folder removed with the fixture; path() is its absolute path.
class ScratchDir {
public:
    std::string path() const { return m_dir.path().toStdString(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }
    void write(const std::string& name, const std::string& content) const;

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport
