#pragma once

#include <QIcon>
#include <string>

// The bundle's pictures by name (images/<name>.svg, .png or .gif); SVG art draws sharp at any size.
class CCImage {
public:
    // An empty icon when the bundle has no picture of that name.
    static QIcon imageNamed(const std::string& name);
};
