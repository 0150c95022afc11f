/*
 * Lists the six converters in a fixed order, built once on first use, and offers lookup by exact
 * name and a comma-separated list of their names for messages.
 */
#include "settings/param_table.h"

const std::vector<const ConverterInfo*>& allConverters()
{
    static const std::vector<const ConverterInfo*> all{&quantizerInfo(), &doublerInfo(),  &rollerInfo(),
                                                       &phraserInfo(),   &articulatorInfo(), &smootherInfo()};
    return all;
}

const ConverterInfo* findConverter(const std::string& name)
{
    for (const ConverterInfo* info : allConverters())
        if (info->name == name) return info;
    return nullptr;
}

std::string converterNames()
{
    std::string names;
    for (const ConverterInfo* info : allConverters()) names += (names.empty() ? "" : ", ") + info->name;
    return names;
}
