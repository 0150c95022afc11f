#include "converter_listing.h"

#include "settings.h"

using nlohmann::json;

ApiResponse listConverters()
{
    json converters = json::array();
    for (const zorp::ConverterDescription& c : zorp::describeConverters()) {
        json fields = json::array();
        for (const zorp::FieldDescription& f : c.fields)
            fields.push_back({{"name", f.name}, {"type", f.type}, {"count", f.count}, {"low", f.low},
                              {"high", f.high}, {"defaults", f.defaults}, {"unit", f.unit}, {"help", f.help}});
        converters.push_back({{"name", c.name}, {"summary", c.summary}, {"notes", c.notes},
                              {"channels", zorp::channelListText(c.defaultChannels)}, {"readsClock", c.readsClock},
                              {"fields", fields}});
    }
    return jsonResponse({{"converters", converters}, {"aspects", aspectNames()}});
}
