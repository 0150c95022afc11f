/*
 * Holds one fixed, ordered list of every converter spec, finds a spec by exact name, and joins the
 * names for messages.
 */
#include "param_table.h"

const std::vector<const ConverterSpec*>& allConverters()
{
    static const std::vector<const ConverterSpec*> all{&quantizerSpec(), &doublerSpec(),  &rollerSpec(),
                                                       &phraserSpec(),   &articulatorSpec(), &smootherSpec()};
    return all;
}

const ConverterSpec* findConverter(const std::string& name)
{
    // First exact match wins; nullptr when no name matches.
    for (const ConverterSpec* spec : allConverters())
        if (spec->name == name) return spec;
    return nullptr;
}

std::string converterNames()
{
    std::string names;
    // Comma-separated, in list order.
    for (const ConverterSpec* spec : allConverters()) names += (names.empty() ? "" : ", ") + spec->name;
    return names;
}
