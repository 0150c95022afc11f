// Converter settings by field name: the tables, the defaults, --set and
// presets, and the help text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings.h"

namespace {

TEST(HostParamTables, FieldsFitTheirBlockWithoutOverlapAndDefaultsAreValid)
{
    for (const ConverterInfo* info : allConverters()) {
        SCOPED_TRACE(info->name);
        std::vector<int> owner(info->blockSize, -1);
        for (size_t i = 0; i < info->fields.size(); ++i) {
            const FieldInfo& f = info->fields[i];
            SCOPED_TRACE(f.name);
            size_t width = (f.type == FieldType::f64 ? 8 : 2) * f.count;
            ASSERT_LE(f.offset + width, info->blockSize);
            for (size_t b = f.offset; b < f.offset + width; ++b) {
                EXPECT_EQ(owner[b], -1) << "byte " << b << " already belongs to " << info->fields[owner[b]].name;
                owner[b] = int(i);
            }
            ASSERT_TRUE(f.defaults.size() == 1 || f.defaults.size() == f.count);
            for (double d : f.defaults) {
                EXPECT_GE(d, f.low);
                EXPECT_LE(d, f.high);
            }
        }
    }
}

TEST(HostParamTables, BlockSizesAndKnownOffsets)
{
    struct Known {
        const ConverterInfo* info;
        uint16_t size;
        const char* field;
        uint16_t offset;
    };
    for (const Known& k : {Known{&articulatorInfo(), 808, "overrideSpread", 806}, {&doublerInfo(), 42, "velocityScale", 34},
                           {&rollerInfo(), 140, "overrideSpread", 138}, {&phraserInfo(), 10, "minGap", 8},
                           {&smootherInfo(), 12, "rampStep", 6}, {&quantizerInfo(), 10, "lengthOffset", 8}}) {
        EXPECT_EQ(k.info->blockSize, k.size) << k.info->name;
        auto it = std::find_if(k.info->fields.begin(), k.info->fields.end(),
                               [&](const FieldInfo& f) { return f.name == k.field; });
        ASSERT_NE(it, k.info->fields.end());
        EXPECT_EQ(it->offset, k.offset) << k.info->name << "." << k.field;
    }
}

TEST(HostSettings, DefaultsDoSomethingOnTheirOwn)
{
    ConverterSettings q = defaultSettings(quantizerInfo());
    EXPECT_EQ(q.block, std::vector<uint8_t>({0, 0, 16, 0, 8, 0, 11, 0, 0, 0}));  // starts to sixteenths or their triplets
    // The quantizer's start switch: its pair nonzero in both records.
    EXPECT_EQ(q.scale.pairs[1].amount, 100);
    EXPECT_EQ(q.base.pairs[1].amount, 100);
    ConverterSettings d = defaultSettings(doublerInfo());
    EXPECT_EQ(fieldValue(d, "transpose"), 12);
    EXPECT_EQ(fieldValue(d, "velocityScale"), 0.7);
    ConverterSettings r = defaultSettings(rollerInfo());
    for (size_t slot = 0; slot < 24; ++slot) EXPECT_NE(fieldValue(r, "rollKeys", slot), 0) << slot;  // no slot rolls key 0
    ConverterSettings a = defaultSettings(articulatorInfo());
    EXPECT_EQ(a.controller, 11u);
    EXPECT_EQ(fieldValue(a, "expressionCurve", 127), 100);
    EXPECT_EQ(fieldValue(a, "pitchBendCurve", 0), 256);
    EXPECT_EQ(defaultSettings(smootherInfo()).controller, 7u);
}

TEST(HostSettings, SetByNameAcceptsFieldsElementsArgumentsAndAspects)
{
    ConverterSettings r = defaultSettings(rollerInfo());
    EXPECT_FALSE(setByName(r, "rollKeys[6]", "42,46"));
    EXPECT_EQ(fieldValue(r, "rollKeys", 6), 42);
    EXPECT_EQ(fieldValue(r, "rollKeys", 7), 46);
    EXPECT_FALSE(setByName(r, "velocityFactor", "1.25"));
    for (size_t g = 0; g < 4; ++g) EXPECT_EQ(fieldValue(r, "velocityFactor", g), 1.25);
    EXPECT_FALSE(setByName(r, "minRoom", "1,2,3,4"));
    EXPECT_EQ(fieldValue(r, "minRoom", 3), 4);
    EXPECT_FALSE(setByName(r, "scale.velocity.spread", "-20"));
    EXPECT_EQ(r.scale.pairs[3].spread, -20);
    EXPECT_FALSE(setByName(r, "base.override", "50,5"));
    EXPECT_EQ(r.base.pairs[7].amount, 50);
    EXPECT_EQ(r.base.pairs[7].spread, 5);
    EXPECT_FALSE(setByName(r, "controller", "64"));
    EXPECT_EQ(r.controller, 64u);
    EXPECT_FALSE(setByName(r, "timeSig", "6/8"));
    EXPECT_EQ(*r.timeSig, 0x0306u);
    EXPECT_FALSE(setByName(r, "resolution", "480"));
    EXPECT_EQ(*r.resolution, 480u);
    ConverterSettings q = defaultSettings(quantizerInfo());
    EXPECT_FALSE(setByName(q, "lengthOffset", "-2"));
    EXPECT_EQ(q.block[8], 0xFE);
    EXPECT_EQ(q.block[9], 0xFF);
}

TEST(HostSettings, BadNamesAndValuesAreRefusedWithWhatIsValid)
{
    struct Case {
        const char* name;
        const char* value;
        const char* says;
    };
    ConverterSettings r = defaultSettings(rollerInfo());
    std::vector<uint8_t> before = r.block;
    for (const Case& c : {Case{"rollKey", "1", "valid: stampStage, ownStage, rollKeys"},
                          {"minVelocity", "128", "valid: 0 to 127"},
                          {"minVelocity", "12.5", "not a whole number"},
                          {"minVelocity", "", "no value"},
                          {"minVelocity", "7x", "not a whole number"},
                          {"velocityFactor", "nan", "not a number"},
                          {"rollKeys", "1,2", "give one value or all 24"},
                          {"rollKeys[23]", "1,2", "do not exist"},
                          {"rollKeys[x]", "1", "bad element"},
                          {"scale.speed.amount", "1", "valid: tempo, start, length, velocity"},
                          {"scale.velocity.size", "1", "valid: amount, spread"},
                          {"scale.velocity.amount", "40000", "out of range"},
                          {"timeSig", "3/5", "power of two"},
                          {"controller", "128", "0 to 127"},
                          {"resolution", "0", "1 to 32767"}}) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        auto error = setByName(r, c.name, c.value);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(c.says), std::string::npos) << *error;
    }
    EXPECT_EQ(r.block, before);
}

TEST(HostSettings, PresetObjectsNestArraysAndVariationRecords)
{
    auto preset = nlohmann::json::parse(R"({
        "rollKeys": [[36, 36, 36, 36, 36, 36], [38, 38, 38, 38, 38, 38], [42, 42, 42, 42, 42, 42], [46, 46, 46, 46, 46, 46]],
        "velocityFactor": [0.9, 1.1, 1.0, 1.0],
        "useOverride": true,
        "scale": {"velocity": {"amount": 150, "spread": 10}, "override": [80, 0]},
        "controller": 11
    })");
    ConverterSettings r = defaultSettings(rollerInfo());
    ASSERT_FALSE(applyJson(r, preset));
    EXPECT_EQ(fieldValue(r, "rollKeys", 6), 38);
    EXPECT_EQ(fieldValue(r, "rollKeys", 23), 46);
    EXPECT_EQ(fieldValue(r, "velocityFactor", 1), 1.1);
    EXPECT_EQ(fieldValue(r, "useOverride"), 1);
    EXPECT_EQ(r.scale.pairs[3].amount, 150);
    EXPECT_EQ(r.scale.pairs[7].amount, 80);
    EXPECT_EQ(r.controller, 11u);
    auto error = applyJson(r, nlohmann::json::parse(R"({"minVelocity": {"x": 1}})"));
    ASSERT_TRUE(error);
}

TEST(HostSettings, HelpListsEveryFieldWithUnitAndDefault)
{
    for (const ConverterInfo* info : allConverters()) {
        std::string help = converterHelp(*info);
        for (const FieldInfo& f : info->fields) {
            EXPECT_NE(help.find("  " + f.name), std::string::npos) << info->name << "." << f.name;
            EXPECT_NE(help.find(f.unit), std::string::npos) << info->name << "." << f.name;
        }
    }
    EXPECT_NE(converterHelp(quantizerInfo()).find("startGrid  (int16, offset 4, grid index, 0 to 11, default 8)"),
              std::string::npos);
}

TEST(HostSettings, HelpSaysWhatUnitsAndStagesMeanInMusic)
{
    struct Case {
        const ConverterInfo* info;
        std::vector<const char*> says;
    };
    for (const Case& c : {Case{&rollerInfo(), {"4 = one eighth", "converts only channel 10", "A stage is"}},
                          {&doublerInfo(), {"16 = one quarter note", "every channel but 10", "A stage is"}},
                          {&phraserInfo(), {"4 = one quarter", "not scaled", "converts every channel"}},
                          {&quantizerInfo(), {"sixteenth-triplet", "triplet figures", "A stage is"}},
                          {&smootherInfo(), {"not scaled", "timeSig     (N/D, default: the meter in force, not read"}}}) {
        std::string help = converterHelp(*c.info);
        for (const char* text : c.says) EXPECT_NE(help.find(text), std::string::npos) << c.info->name << ": " << text;
    }
    // Every converter says what its defaults do to a song.
    for (const ConverterInfo* info : allConverters())
        EXPECT_NE(converterHelp(*info).find("At its defaults"), std::string::npos) << info->name;
}

TEST(HostSettings, ChannelListsCountFromOne)
{
    struct Case {
        const char* text;
        uint16_t mask;
    };
    for (const Case& c : {Case{"10", DRUM_CHANNEL},
                          {"1-9,11-16", ALL_CHANNELS & ~DRUM_CHANNEL},
                          {"1", 0x0001},
                          {"16", 0x8000},
                          {"1-16", ALL_CHANNELS},
                          {"all", ALL_CHANNELS},
                          {"3,1,3", 0x0005},
                          {" 1-9, 11 ", 0x05FF}}) {  // as the summary writes them
        uint16_t mask = 0;
        auto error = parseChannelList(c.text, mask);
        EXPECT_FALSE(error) << c.text << ": " << *error;
        EXPECT_EQ(mask, c.mask) << c.text;
    }
    EXPECT_EQ(channelListText(ALL_CHANNELS & ~DRUM_CHANNEL), "1-9, 11-16");
    EXPECT_EQ(channelListText(0x05FF), "1-9, 11");
    EXPECT_EQ(channelListText(DRUM_CHANNEL | 0x8000), "10, 16");
    for (uint32_t mask : {0x0001u, 0x8001u, 0x5555u, 0xFFFFu, 0x7FFEu}) {  // what the summary prints reads back
        uint16_t back = 0;
        ASSERT_FALSE(parseChannelList(channelListText(uint16_t(mask)), back));
        EXPECT_EQ(back, mask);
    }
}

TEST(HostSettings, BadChannelListsAreRefusedWithWhatIsValid)
{
    struct Case {
        const char* text;
        const char* says;
    };
    for (const Case& c : {Case{"0", "there is no channel 0"},
                          {"17", "there is no channel 17"},
                          {"1-17", "there is no channel 17"},
                          {"9-2", "runs backward; write 2-9"},
                          {"", "no channel given"},
                          {" ", "no channel given"},
                          {"1,,3", "empty entry"},
                          {"1,", "empty entry"},
                          {"-3", "not a channel number"},
                          {"drums", "not a channel number"},
                          {"1.5", "not a channel number"},
                          {"99999999999", "not a channel number"}}) {
        uint16_t mask = 0x1234;
        auto error = parseChannelList(c.text, mask);
        ASSERT_TRUE(error) << c.text;
        EXPECT_NE(error->find(c.says), std::string::npos) << c.text << ": " << *error;
        EXPECT_NE(error->find("1 to 16"), std::string::npos) << c.text << ": " << *error;
        EXPECT_EQ(mask, 0x1234) << c.text;
    }
}

TEST(HostSettings, ChannelsAreSetByNameAndInPresets)
{
    ConverterSettings r = defaultSettings(rollerInfo());
    EXPECT_FALSE(r.channels);  // the default comes from the chain or the converter
    EXPECT_FALSE(setByName(r, "channels", "1-9,11-16"));
    EXPECT_EQ(r.channels, uint16_t(ALL_CHANNELS & ~DRUM_CHANNEL));
    auto error = setByName(r, "channels", "17");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("channels: there is no channel 17"), std::string::npos) << *error;

    struct Case {
        const char* preset;
        uint16_t mask;
    };
    for (const Case& c : {Case{R"({"channels": "1-9,11-16"})", ALL_CHANNELS & ~DRUM_CHANNEL},
                          {R"({"channels": 10})", DRUM_CHANNEL},
                          {R"({"channels": [1, 2, "4-5"]})", 0x001B}}) {
        ConverterSettings d = defaultSettings(doublerInfo());
        auto presetError = applyJson(d, nlohmann::json::parse(c.preset));
        EXPECT_FALSE(presetError) << c.preset << ": " << *presetError;
        EXPECT_EQ(d.channels, c.mask) << c.preset;
    }
    for (const char* bad : {R"({"channels": true})", R"({"channels": 0})", R"({"channels": ""})"}) {
        ConverterSettings d = defaultSettings(doublerInfo());
        EXPECT_TRUE(applyJson(d, nlohmann::json::parse(bad))) << bad;
        EXPECT_FALSE(d.channels) << bad;
    }
    EXPECT_NE(setByName(r, "channel", "1")->find("valid: stampStage"), std::string::npos);
}

}  // namespace
