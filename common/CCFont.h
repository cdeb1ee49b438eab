#pragma once

#include <QFont>
#include <string>

// Fonts by the face names the screens ask for. The PingFang faces of the original desktop map to
// Noto Sans CJK SC of the same weight; sizes are in points, which are device-independent pixels.
class CCFont {
public:
    // "PingFangSC-Semibold", "PingFang-SC-Medium", ...; an unknown face gives the system font.
    static QFont fontWithName(const std::string& name, double points);

    static QFont systemFontOfSize(double points);
};
