#pragma once

#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace testsupport {

// One scratch HOME for the whole test program, set before anything reads it: the shared view
// models keep the paths they first took.
inline const std::string& processHome() {
    static const std::string home = [] {
        auto* dir = new QTemporaryDir(); // kept while the process runs
        setenv("HOME", dir->path().toUtf8().constData(), 1);
        return dir->path().toStdString();
    }();
    return home;
}

} // namespace testsupport
