/*
 * Builds fonts from face names: a PingFang name gives the Noto CJK family in the matching weight,
 * any other name gives the system font, and both take their size in pixels.
 */
#include "common/CCFont.h"

#include <QFontDatabase>
#include <QtMath>
#include <array>
#include <optional>
#include <utility>

namespace {

const char* const kCjkFamily = "Noto Sans CJK SC";

// A pixel size must be above zero, so the rounded value is raised to at least 1: 12.5 gives 13 and
// 0.3 gives 1.
void applySize(QFont& font, double points) { font.setPixelSize(qMax(1, qRound(points))); }

// The weight named after the family prefix, or none when the name is no PingFang face.
std::optional<QFont::Weight> pingFangWeight(const std::string& name) {
    std::string style;
    // "PingFang-SC-Medium" leaves "Medium"; a name with neither prefix leaves the style empty,
    // which matches no entry below.
    for (const char* prefix : {"PingFangSC-", "PingFang-SC-"}) {
        std::string p(prefix);
        if (name.rfind(p, 0) == 0)
            style = name.substr(p.size());
    }
    static const std::array<std::pair<const char*, QFont::Weight>, 6> weights{{
        {"Ultralight", QFont::ExtraLight},
        {"Thin", QFont::Thin},
        {"Light", QFont::Light},
        {"Regular", QFont::Normal},
        {"Medium", QFont::Medium},
        {"Semibold", QFont::DemiBold},
    }};
    for (const auto& [styleName, weight] : weights)
        if (style == styleName)
            return weight;
    return std::nullopt;
}

} // namespace

QFont CCFont::fontWithName(const std::string& name, double points) {
    auto weight = pingFangWeight(name);
    if (!weight)
        return systemFontOfSize(points);
    QFont font(kCjkFamily);
    font.setWeight(*weight);
    applySize(font, points);
    return font;
}

QFont CCFont::systemFontOfSize(double points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    applySize(font, points);
    return font;
}
