// Converter settings by field name: the tables, the defaults, --set and
// presets, and the help text.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "settings/preset.h"
#include "settings/settings.h"

namespace {

// Checks every converter's field table against its block. Each field's width is 8 bytes per
// element for f64 and 2 for any other type, so a non-f64 field of 24 elements covers 48 bytes.
// Every byte may be claimed by only one field, and each default must lie within the field's low to
// high range.
TEST(HostParamTables, FieldsFitTheirBlockWithoutOverlapAndDefaultsAreValid)
{
    for (const ConverterInfo* info : allConverters()) {
        SCOPED_TRACE(info->name);
        // Holds, for each byte of the block, the index of the field that claimed it; -1 means the
        // byte is still free.
        std::vector<int> owner(info->blockSize, -1);
        for (size_t i = 0; i < info->fields.size(); ++i) {
            const FieldInfo& f = info->fields[i];
            SCOPED_TRACE(f.name);
            size_t width = (f.type == FieldType::f64 ? 8 : 2) * f.count;
            // This must hold before the loop below indexes owner, which has exactly blockSize
            // entries. Being an ASSERT, a failure here ends the whole test rather than only this
            // converter.
            ASSERT_LE(f.offset + width, info->blockSize);
            for (size_t b = f.offset; b < f.offset + width; ++b) {
                // When this check fails, owner[b] is not -1, so indexing fields with it names a
                // real earlier field.
                EXPECT_EQ(owner[b], -1) << "byte " << b << " already belongs to " << info->fields[owner[b]].name;
                owner[b] = int(i);
            }
            // Either a single default that fills every element, or exactly one default per
            // element; any other count stops the test.
            ASSERT_TRUE(f.defaults.size() == 1 || f.defaults.size() == f.count);
            for (double d : f.defaults) {
                EXPECT_GE(d, f.low);
                EXPECT_LE(d, f.high);
            }
        }
    }
}

// Pins each block size and one field's offset, so an edit that shifts the layout fails here. With
// the first test, overrideSpread at 806 in a block of 808 leaves room for at most one 2-byte
// element, ending the block.
TEST(HostParamTables, BlockSizesAndKnownOffsets)
{
    struct Known {
        const ConverterInfo* info;
        uint16_t size;
        const char* field;
        uint16_t offset;
    };
    for (const Known& k : {Known{&articulatorInfo(), 808, "overrideSpread", 806},
                           {&doublerInfo(), 42, "velocityScale", 34},
                           {&rollerInfo(), 140, "overrideSpread", 138},
                           {&phraserInfo(), 10, "minGap", 8},
                           {&smootherInfo(), 12, "rampStep", 6},
                           {&quantizerInfo(), 10, "lengthOffset", 8}}) {
        EXPECT_EQ(k.info->blockSize, k.size) << k.info->name;
        // Finds the field by name; the ASSERT below stops before an end iterator would be
        // dereferenced.
        auto it = std::find_if(k.info->fields.begin(), k.info->fields.end(),
                               [&](const FieldInfo& f) { return f.name == k.field; });
        ASSERT_NE(it, k.info->fields.end());
        EXPECT_EQ(it->offset, k.offset) << k.info->name << "." << k.field;
    }
}

// Shows that a converter built from defaults alone already changes a song.
TEST(HostSettings, DefaultsDoSomethingOnTheirOwn)
{
    ConverterSettings q = defaultSettings(quantizerInfo());
    // Read as little-endian 16-bit values, the block is 0, 16, 8, 11, 0. The 8 sits at offset 4,
    // which is startGrid, whose help text calls 8 "1/16T". The 0 at offset 8 is lengthOffset.
    EXPECT_EQ(q.block,
              std::vector<uint8_t>({0, 0, 16, 0, 8, 0, 11, 0, 0, 0}));  // starts to sixteenths or their triplets
    // The quantizer's start switch: its pair nonzero in both records.
    EXPECT_EQ(q.scale.pairs[1].amount, 100);
    EXPECT_EQ(q.base.pairs[1].amount, 100);
    ConverterSettings d = defaultSettings(doublerInfo());
    EXPECT_EQ(fieldValue(d, "transpose"), 12);
    EXPECT_EQ(fieldValue(d, "velocityScale"), 0.7);
    ConverterSettings r = defaultSettings(rollerInfo());
    for (size_t slot = 0; slot < 24; ++slot)
        EXPECT_NE(fieldValue(r, "rollKeys", slot), 0) << slot;  // no slot rolls key 0
    ConverterSettings a = defaultSettings(articulatorInfo());
    EXPECT_EQ(a.controller, 11u);
    // The curves are indexed per element, so expressionCurve holds at least 128 entries.
    EXPECT_EQ(fieldValue(a, "expressionCurve", 127), 100);
    EXPECT_EQ(fieldValue(a, "pitchBendCurve", 0), 256);
    EXPECT_EQ(defaultSettings(smootherInfo()).controller, 7u);
}

// setByName returns an empty optional on success and an error text otherwise, hence the
// EXPECT_FALSE on each call that should succeed.
TEST(HostSettings, SetByNameAcceptsFieldsElementsArgumentsAndAspects)
{
    ConverterSettings r = defaultSettings(rollerInfo());
    // An element index with several values writes consecutive elements from that index: 42 goes to
    // slot 6 and 46 to slot 7.
    EXPECT_FALSE(setByName(r, "rollKeys[6]", "42,46"));
    EXPECT_EQ(fieldValue(r, "rollKeys", 6), 42);
    EXPECT_EQ(fieldValue(r, "rollKeys", 7), 46);
    // A single value given for a multi-element field fills every element, here all four.
    EXPECT_FALSE(setByName(r, "velocityFactor", "1.25"));
    for (size_t g = 0; g < 4; ++g) EXPECT_EQ(fieldValue(r, "velocityFactor", g), 1.25);
    // A full list of four values sets the elements in order, so element 3 gets 4.
    EXPECT_FALSE(setByName(r, "minRoom", "1,2,3,4"));
    EXPECT_EQ(fieldValue(r, "minRoom", 3), 4);
    // Aspects are numbered in the order tempo, start, length, velocity, so velocity is pairs[3].
    EXPECT_FALSE(setByName(r, "scale.velocity.spread", "-20"));
    EXPECT_EQ(r.scale.pairs[3].spread, -20);
    // Two values for an aspect set its amount and then its spread; override lands in pairs[7].
    EXPECT_FALSE(setByName(r, "base.override", "50,5"));
    EXPECT_EQ(r.base.pairs[7].amount, 50);
    EXPECT_EQ(r.base.pairs[7].spread, 5);
    EXPECT_FALSE(setByName(r, "controller", "64"));
    EXPECT_EQ(r.controller, 64u);
    // 6/8 is stored as the numerator 6 in the low byte and 3, the power of two giving 8, in the
    // high byte.
    EXPECT_FALSE(setByName(r, "timeSig", "6/8"));
    EXPECT_EQ(*r.timeSig, 0x0306u);
    EXPECT_FALSE(setByName(r, "resolution", "480"));
    EXPECT_EQ(*r.resolution, 480u);
    ConverterSettings q = defaultSettings(quantizerInfo());
    // A negative value is stored as little-endian two's complement: -2 is 0xFFFE, with low byte
    // 0xFE at offset 8 and 0xFF at offset 9.
    EXPECT_FALSE(setByName(q, "lengthOffset", "-2"));
    EXPECT_EQ(q.block[8], 0xFE);
    EXPECT_EQ(q.block[9], 0xFF);
}

// Every refused name or value must return a message that starts with "roller.<name>: " and
// contains the expected text.
TEST(HostSettings, BadNamesAndValuesAreRefusedWithWhatIsValid)
{
    struct Case {
        const char* name;
        const char* value;
        const char* says;
    };
    ConverterSettings r = defaultSettings(rollerInfo());
    // The same settings are reused across all cases, so this snapshot catches any partial write
    // made by a call that was then refused.
    std::vector<uint8_t> before = r.block;
    // "rollKeys[23]" with two values would run past the last slot, 23, and "minRoom" with two
    // values is neither one value nor all four.
    for (const Case& c : {Case{"rollKey", "1", "valid: stampStage, ownStage, rollKeys"},
                          {"minVelocity", "128", "valid: 0 to 127"},
                          {"minVelocity", "12.5", "not a whole number"},
                          {"minVelocity", "", "no value"},
                          {"minVelocity", "7x", "not a whole number"},
                          {"velocityFactor", "nan", "not a number"},
                          {"minRoom", "1,2", "give one value or all 4"},
                          {"rollKeys[23]", "1,2", "do not exist"},
                          {"rollKeys[x]", "1", "bad element"},
                          {"scale.speed.amount", "1", "valid: tempo, start, length, velocity"},
                          {"scale.velocity.size", "1", "valid: amount, spread"},
                          {"scale.velocity.amount", "40000", "out of range"},
                          {"timeSig", "3/5", "power of two"},
                          {"controller", "128", "0 to 127"},
                          {"resolution", "0", "1 to 32767"},
                          {"minVelocity", "1e999", "beyond what a number can hold"},
                          {"velocityFactor", "1e-400", "beyond what a number can hold"},
                          {"minVelocity", "-0", "negative zero"},
                          {"velocityFactor", "-0.0", "negative zero"},
                          {"minVelocity", "0x10", "not a whole number"},
                          {"velocityFactor", "inf", "not a number"},
                          {"minVelocity", "7 7", "not a whole number"},
                          {"minVelocity", "--7", "not a whole number"},
                          {"minVelocity", "7e", "not a whole number"},
                          {"minVelocity", " ", "no value given"},
                          {"controller", "", "no value given"},
                          {"resolution", "96.5", "not a whole number"},
                          {"scale.velocity", "1,x", "spread 'x' is not a whole number"},
                          {"timeSig", "3/4/4", "denominator '4/4' is not a whole number"},
                          {"channels", "", "no channel given"},
                          {"", "1,2", "unknown setting"}}) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        auto error = setByName(r, c.name, c.value);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(c.says), std::string::npos) << *error;
        // The prefix holds even for the empty name, which yields "roller.: ".
        EXPECT_TRUE(error->starts_with("roller." + std::string(c.name) + ": ")) << *error;
    }
    EXPECT_EQ(r.block, before);
}

// Shows which decimal spellings are accepted: an exponent, a ".0" on a whole number, surrounding
// spaces and a leading plus, and a missing leading zero.
TEST(HostSettings, NumbersAreReadInDecimalNotationAsWritten)
{
    struct Case {
        const char* name;
        const char* value;
        double is;
    };
    for (const Case& c : {Case{"minVelocity", "1e2", 100},
                          {"minVelocity", "7.0", 7},
                          {"minVelocity", " +7 ", 7},
                          {"velocityFactor", ".5", 0.5},
                          {"velocityFactor", "0", 0}}) {
        // Fresh settings for each case, so one case's write cannot make the next one pass.
        ConverterSettings r = defaultSettings(rollerInfo());
        auto error = setByName(r, c.name, c.value);
        EXPECT_FALSE(error) << c.name << "=" << c.value << ": " << *error;
        EXPECT_EQ(fieldValue(r, c.name), c.is) << c.name << "=" << c.value;
        // Checks that "0" is stored as positive zero, matching the refusal of "-0" shown above.
        EXPECT_FALSE(std::signbit(fieldValue(r, c.name))) << c.name << "=" << c.value;
    }
}

// Nested preset lists flatten in order: four lists of six fill the 24 roll slots, so list 1,
// element 0 is slot 6 (38), and the last element of the last list is slot 23 (46). The JSON true
// is stored as 1, and the array form [80, 0] sets override's amount and spread.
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
    // An object where a number is expected is refused; r already carries the earlier preset at
    // this point.
    auto error = applyJson(r, nlohmann::json::parse(R"({"minVelocity": {"x": 1}})"));
    ASSERT_TRUE(error);
}

// A preset's text read and applied as the tool does, to a chain of the roller.
std::optional<std::string> applyPresetText(const std::string& text, std::vector<ConverterSettings>& chain)
{
    // Runs the three steps in the same order as the tool: parse the text, read the converter list,
    // then apply. It returns the first step's error message.
    nlohmann::json preset;
    std::vector<std::string> names;
    // "p.json" is only the name that messages quote; no file is read.
    if (auto error = parsePreset("p.json", text, preset)) return error->message;
    if (auto error = presetChain("p.json", preset, names)) return error->message;
    if (auto error = applyPreset("p.json", preset, chain)) return error->message;
    return std::nullopt;
}

// Counted from 1 on the line of the byte that does not fit, also when that
// byte is the first of the text or a line's break.
TEST(HostPresets, SyntaxErrorsNameTheLineAndColumnOfTheFault)
{
    struct Case {
        const char* name;
        std::string text;
        std::string at;  // where the message says the fault lies
    };
    const std::vector<Case> cases{
        {"first byte, a line break later", "x\n{}", "p.json, line 1, column 1: "},
        {"a literal cut by the end of its line", "{\"a\": tru\n}", "p.json, line 1, column 10: "},
        {"a line break inside a string", "{\"description\": \"x\n\"}", "p.json, line 1, column 19: "},
        {"a closer at the start of a line", "{\"a\": 1,\n}", "p.json, line 2, column 1: "},
        {"only line breaks", "\n\n", "p.json, line 3, column 1: "},
        {"after the object, lines later", "{\"a\": 1}\n\n}\n", "p.json, line 3, column 1: "},
        {"nested too deep on a later line", "{\n" + std::string(70, '['), "(at line 2, column 64)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json preset;
        auto error = parsePreset("p.json", c.text, preset);
        ASSERT_TRUE(error);
        EXPECT_NE(error->message.find(c.at), std::string::npos) << error->message;
    }
}

// nested(64) is the object plus 64 arrays, 65 levels, so it is refused. 40000 levels must be
// refused by the same check, and nested(63) is exactly 64 levels, so it is accepted.
TEST(HostPresets, NestingDeeperThan64LevelsIsRefusedBeforeParsing)
{
    auto nested = [](size_t arrays) {  // the object is level 1, then one level per array
        return "{\"description\": " + std::string(arrays, '[') + std::string(arrays, ']') + "}";
    };
    std::vector<ConverterSettings> chain{defaultSettings(rollerInfo())};
    // The large count checks that the limit is enforced however deep the text goes, not only just
    // past 64.
    for (size_t arrays : {64u, 40000u}) {
        auto error = applyPresetText(nested(arrays), chain);
        ASSERT_TRUE(error) << arrays;
        EXPECT_NE(error->find("preset p.json: nested deeper than 64 levels"), std::string::npos) << *error;
    }
    // Within the limit, and brackets in strings (escaped quotes included) do not count.
    for (const std::string& text : {nested(63), "{\"description\": \"\\\"" + std::string(100, '[') + "\"}"})
        EXPECT_FALSE(applyPresetText(text, chain)) << text.substr(0, 40);
}

TEST(HostPresets, ValuesOfTheWrongKindNameTheFileConverterAndFieldAndWhatIsExpected)
{
    struct Case {
        const char* settings;  // the roller's object
        const char* says;
    };
    // Among the cases are numbers that JSON text can spell but a number field cannot hold: 1e999,
    // 2^64 - 1 and -2^63.
    const Case cases[] = {
        {R"({"minVelocity": {"x": 1}})", "roller.minVelocity: expected a whole number from 0 to 127, not an object"},
        {R"({"minVelocity": [7]})", "roller.minVelocity: expected a whole number from 0 to 127, not a list"},
        {R"({"minVelocity": null})", "roller.minVelocity: expected a whole number from 0 to 127, not null"},
        {R"({"minVelocity": true})", "roller.minVelocity: expected a whole number from 0 to 127, not true"},
        {R"({"minVelocity": "7"})", "roller.minVelocity: expected a whole number from 0 to 127, not text \"7\""},
        {R"({"minVelocity": 1e999})", "roller.minVelocity: 1e999 is too large for a number; expected a whole number"},
        {R"({"minVelocity": 18446744073709551615})", "roller.minVelocity: 18446744073709551615 is out of range"},
        {R"({"minVelocity": -9223372036854775808})", "roller.minVelocity: -9223372036854775808 is out of range"},
        {R"({"minVelocity": 12.5})", "roller.minVelocity: '12.5' is not a whole number; valid: 0 to 127"},
        {R"({"velocityFactor": -0.0})", "roller.velocityFactor: '-0' is negative zero"},
        {R"({"velocityFactor": [1, 1, 1, "1"]})", "roller.velocityFactor: expected a number from 0 to 16 or a list"},
        {R"({"rollKeys": [[[38]]]})", "roller.rollKeys: expected a whole number from 0 to 127 or a list of 24"},
        {R"({"rollKeys": [{"a": 38}]})", "not a list holding an object"},
        {R"({"rollKeys": [[38, 1e999]]})", "roller.rollKeys: 1e999 is too large for a number"},
        {R"({"scale": 5})", "roller.scale: expected an object of aspects"},
        {R"({"scale": {"velocity": [1, null]}})", "roller.scale.velocity: expected [amount, spread]"},
        {R"({"scale": {"velocity": {"amount": "1"}}})", "roller.scale.velocity.amount: expected a whole number"},
        {R"({"base": {"velocity": {"spread": 40000}}})", "roller.base.velocity.spread: 40000 is out of range"},
        {R"({"channels": false})", "roller.channels: expected a channel list"},
        {R"({"channels": [1, [2]]})", "roller.channels: expected a channel list"},
        {R"({"timeSig": 3})", "roller.timeSig: expected a meter as text like \"3/4\", not 3"},
        {R"({"controller": 1.5})", "roller.controller: '1.5' is not a whole number; valid: 0 to 127"},
        {R"({"resolution": null})", "roller.resolution: expected a whole number from 1 to 32767"},
        {R"(5)", "roller: expected an object of settings"},
    };
    for (const Case& c : cases) {
        // A fresh chain per case, with the doubler's valid change placed before the failing roller
        // object. This way, the check on chain[0] shows whether anything was applied before the
        // fault was found.
        std::vector<ConverterSettings> chain{defaultSettings(doublerInfo()), defaultSettings(rollerInfo())};
        auto error =
            applyPresetText(std::string(R"({"doubler": {"transpose": 5}, "roller": )") + c.settings + "}", chain);
        ASSERT_TRUE(error) << c.settings;
        EXPECT_TRUE(error->starts_with("preset p.json: ")) << *error;
        EXPECT_NE(error->find(c.says), std::string::npos) << *error;
        EXPECT_EQ(fieldValue(chain[0], "transpose"), 12) << c.settings;  // a refused preset applies nothing
    }
}

// "convert" accepts a list or one comma-separated text, and the names keep their order. A
// misspelled name is refused with a message that lists quantizer among the valid names.
TEST(HostPresets, ConvertListsNameConverters)
{
    struct Case {
        const char* preset;
        std::vector<std::string> names;  // empty: refused
        const char* says;
    };
    const std::vector<Case> cases{
        {R"({"convert": ["quantizer", "roller"]})", {"quantizer", "roller"}, ""},
        {R"({"convert": "quantizer,smoother"})", {"quantizer", "smoother"}, ""},
        {R"({"convert": ["quantizer", 7]})", {}, "convert: expected a converter name or a list"},
        {R"({"convert": null})", {}, "convert: expected a converter name or a list"},
        {R"({"convert": ["quantiser"]})", {}, "convert: unknown converter 'quantiser'; valid: quantizer"}};
    for (const Case& c : cases) {
        nlohmann::json preset;
        ASSERT_FALSE(parsePreset("p.json", c.preset, preset)) << c.preset;
        std::vector<std::string> names;
        auto error = presetChain("p.json", preset, names);
        // An empty expected list marks a case that must be refused.
        if (c.names.empty()) {
            ASSERT_TRUE(error) << c.preset;
            EXPECT_NE(error->message.find(std::string("preset p.json: ") + c.says), std::string::npos)
                << error->message;
        } else {
            EXPECT_FALSE(error) << c.preset << ": " << error->message;
            EXPECT_EQ(names, c.names) << c.preset;
        }
    }
}

// Applies each example preset from the source tree to a chain built from defaults, in the order
// its convert list gives, then checks one field.
TEST(HostPresets, TheExamplePresetsApply)
{
    struct Case {
        const char* file;
        const char* converter;
        const char* field;
        size_t element;
        double is;
    };
    for (const Case& c : {Case{"tighten", "quantizer", "lengthOffset", 0, -2},
                          {"snare_rolls", "roller", "rollKeys", 1, 40},
                          {"snare_rolls", "roller", "velocityFactor", 3, 0.8},
                          {"octave_double", "doubler", "velocityScale", 0, 0.6},
                          {"smooth_volume", "smoother", "rampStep", 0, 12},
                          {"phrase_accents", "articulator", "lengthPercent", 0, 110}}) {
        std::string path = std::string(ZORP_SOURCE_DIR) + "/examples/presets/" + c.file + ".json";
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        nlohmann::json preset;
        std::vector<std::string> names;
        ASSERT_FALSE(parsePreset(path, text.str(), preset)) << path;
        ASSERT_FALSE(presetChain(path, preset, names)) << path;
        std::vector<ConverterSettings> chain;
        // findConverter's result is dereferenced unchecked; presetChain has already refused
        // unknown names, as the "quantiser" case shows.
        for (const std::string& name : names) chain.push_back(defaultSettings(*findConverter(name)));
        auto error = applyPreset(path, preset, chain);
        ASSERT_FALSE(error) << error->message;
        auto it = std::find_if(chain.begin(), chain.end(), [&](const auto& s) { return s.info->name == c.converter; });
        ASSERT_NE(it, chain.end()) << c.file;
        EXPECT_EQ(fieldValue(*it, c.field, c.element), c.is) << c.file << ": " << c.field;
    }
}

// Requires the help to list each field name indented by two spaces, and to mention its unit
// somewhere.
TEST(HostSettings, HelpListsEveryFieldWithUnitAndDefault)
{
    for (const ConverterInfo* info : allConverters()) {
        std::string help = converterHelp(*info);
        for (const FieldInfo& f : info->fields) {
            EXPECT_NE(help.find("  " + f.name), std::string::npos) << info->name << "." << f.name;
            EXPECT_NE(help.find(f.unit), std::string::npos) << info->name << "." << f.name;
        }
    }
    // Pins the exact shape of one entry: type, offset, unit, range and the default with its
    // musical meaning.
    EXPECT_NE(
        converterHelp(quantizerInfo()).find("startGrid  (int16, offset 4, grid index, 0 to 11, default 8 = 1/16T"),
        std::string::npos);
}

TEST(HostSettings, HelpSaysWhatUnitsAndStagesMeanInMusic)
{
    struct Case {
        const ConverterInfo* info;
        std::vector<const char*> says;
    };
    for (const Case& c :
         {Case{&rollerInfo(), {"4 = one eighth", "converts only channel 10", "A stage is"}},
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

// Channel n maps to bit n - 1, so "16" is 0x8000. Repeated channels are accepted: "3,1,3" sets
// bits 0 and 2, which is 0x0005. " 1-9, 11 " sets bits 0 to 8 (0x01FF) plus bit 10 (0x0400),
// giving 0x05FF.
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
    // Runs are written as "a-b" and separated by ", ". "10, 16" shows that DRUM_CHANNEL is channel
    // 10's bit.
    EXPECT_EQ(channelListText(ALL_CHANNELS & ~DRUM_CHANNEL), "1-9, 11-16");
    EXPECT_EQ(channelListText(0x05FF), "1-9, 11");
    EXPECT_EQ(channelListText(DRUM_CHANNEL | 0x8000), "10, 16");
    // Whatever channelListText prints must parse back to the same mask. 0x5555 is every odd
    // channel from 1 to 15, and 0x7FFE is channels 2 to 15.
    for (uint32_t mask : {0x0001u, 0x8001u, 0x5555u, 0xFFFFu, 0x7FFEu}) {  // what the summary prints reads back
        uint16_t back = 0;
        ASSERT_FALSE(parseChannelList(channelListText(uint16_t(mask)), back));
        EXPECT_EQ(back, mask);
    }
}

// Each refusal must mention "1 to 16", and the mask must keep its earlier value, 0x1234. Too many
// digits count as not a channel number.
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
        // A nonzero starting mask, so both clearing and partial writes show up in the last check.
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
    // channels starts unset, so the choice of channels falls back to the chain or the converter.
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
    // A preset may give channels as range text, a single number, or a list that mixes numbers and
    // range text. [1, 2, "4-5"] sets bits 0, 1, 3 and 4, giving 0x001B.
    for (const Case& c : {Case{R"({"channels": "1-9,11-16"})", ALL_CHANNELS & ~DRUM_CHANNEL},
                          {R"({"channels": 10})", DRUM_CHANNEL},
                          {R"({"channels": [1, 2, "4-5"]})", 0x001B}}) {
        ConverterSettings d = defaultSettings(doublerInfo());
        auto presetError = applyJson(d, nlohmann::json::parse(c.preset));
        EXPECT_FALSE(presetError) << c.preset << ": " << presetError->message;
        EXPECT_EQ(d.channels, c.mask) << c.preset;
    }
    // Each refused form (true, channel 0, empty text) leaves channels unset rather than zero.
    for (const char* bad : {R"({"channels": true})", R"({"channels": 0})", R"({"channels": ""})"}) {
        ConverterSettings d = defaultSettings(doublerInfo());
        EXPECT_TRUE(applyJson(d, nlohmann::json::parse(bad))) << bad;
        EXPECT_FALSE(d.channels) << bad;
    }
    // An unknown name is answered with the list of valid names, which starts at stampStage. The
    // error is dereferenced unchecked, so the call must fail.
    EXPECT_NE(setByName(r, "channel", "1")->find("valid: stampStage"), std::string::npos);
}

}  // namespace
