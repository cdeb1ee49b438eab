/*
 * Turns a picture name into an icon through the bundle's path lookup.
 */
#include "common/CCImage.h"

#include "platform/Bundle.h"

QIcon CCImage::imageNamed(const std::string& name) {
    auto path = platform::Bundle::mainBundle().imagePath(name);
    return path ? QIcon(QString::fromStdString(*path)) : QIcon();
}
