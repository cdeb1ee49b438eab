/*
 * Composes folder paths as text from Qt's generic data location and the bundle's settings, without
 * checking that they exist.
 */
#include "Paths.h"

#include "Bundle.h"

#include <QStandardPaths>

namespace platform {

std::string applicationSupportDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

std::string productDirectory() { return applicationSupportDirectory() + "/velmora"; }

std::string helperToolDirectory() {
    std::string folder = Bundle::mainBundle().setting("HelperToolFolder");
    // A missing setting and an empty one both lead to the fixed folder.
    return folder.empty() ? "/usr/local/lib/velmora" : folder;
}

} // namespace platform
