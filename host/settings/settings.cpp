/*
 * Builds a converter's default settings, warns when a chosen resolution differs from the file's,
 * and reads a field back by name.
 */
#include "settings/settings.h"

#include <cmath>
#include <sstream>

#include "settings/parameter_block.h"

ConverterSettings defaultSettings(const ConverterInfo& info)
{
    ConverterSettings s;
    s.info = &info;
    s.block.assign(info.blockSize, 0);
    for (const FieldInfo& f : info.fields)
        for (size_t i = 0; i < f.count; ++i) putField(s.block, f, i, f.defaults[f.defaults.size() == 1 ? 0 : i]);
    for (const auto& [aspect, pair] : info.scaleDefaults) s.scale.pairs[aspect] = {pair.first, pair.second};
    for (const auto& [aspect, pair] : info.baseDefaults) s.base.pairs[aspect] = {pair.first, pair.second};
    s.controller = info.defaultController;
    return s;
}

std::optional<std::string> resolutionWarning(const ConverterSettings& s, uint32_t fileDivision)
{
    // For example, resolution 960 on a 480-tick file gives ratio 2, "2 times longer"; 240 gives
    // 0.5, which is inverted and reported as "2 times shorter".
    if (!s.resolution || *s.resolution == fileDivision || !s.info->needsResolution) return std::nullopt;
    double ratio = double(*s.resolution) / fileDivision;
    std::ostringstream scale;
    scale.precision(3);
    scale << (ratio >= 1 ? ratio : 1 / ratio);
    return s.info->name + ".resolution is " + std::to_string(*s.resolution) + " but the file counts " +
           std::to_string(fileDivision) + " ticks per quarter note: its note values come out " + scale.str() +
           " times " + (ratio >= 1 ? "longer" : "shorter") + " than written (leave resolution unset to use the file's)";
}

double fieldValue(const ConverterSettings& s, const std::string& name, size_t element)
{
    for (const FieldInfo& f : s.info->fields)
        if (f.name == name) return getField(s.block, f, element);
    // An unknown field name gives NaN rather than an error.
    return std::nan("");
}
