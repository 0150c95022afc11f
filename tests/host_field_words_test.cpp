// Settings in musical words: the words --set and presets read, the words
// the help and the page show, and that each reads back as its value.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "settings/field_words.h"
#include "settings/preset.h"
#include "settings/settings.h"

namespace {

// Looks a field up by name in a converter's field list and throws `std::runtime_error` when none
// matches. The help test relies on this through `EXPECT_NO_THROW` to prove each main field name is
// real.
const FieldInfo& field(const ConverterInfo& info, const std::string& name)
{
    for (const FieldInfo& f : info.fields)
        if (f.name == name) return f;
    throw std::runtime_error("no field " + name);
}

// One word to read: the converter whose defaults are the start, the field's name, the word as a
// user types it, and the number it must leave in the field.
struct WordCase {
    const ConverterInfo* info;
    const char* field;
    const char* word;
    double value;  // of element 0
};

// Word to value, the same through --set and through a preset's text.
const WordCase WORDS[] = {
    {&quantizerInfo(), "startGrid", "1/16T", 8},
    {&quantizerInfo(), "startGrid", "1/16 or 1/16 triplet", 8},
    {&quantizerInfo(), "startGrid", "1/16 triplet", 8},
    {&quantizerInfo(), "startGrid", "1/16t or 1/16", 8},
    {&quantizerInfo(), "startGrid", "1/16", 7},
    {&quantizerInfo(), "startGrid", "1/1", 0},
    {&quantizerInfo(), "startGrid", "1/2D", 2},
    {&quantizerInfo(), "startGrid", "1/2 or 1/2 dotted", 2},
    {&quantizerInfo(), "startGrid", "1/4T", 4},
    {&quantizerInfo(), "startGrid", "1/32T", 10},
    {&quantizerInfo(), "lengthGrid", "off", 11},
    {&quantizerInfo(), "lengthGrid", "OFF", 11},
    {&quantizerInfo(), "stampStage", "on", 1},
    {&quantizerInfo(), "ownStage", "all", 16},
    {&rollerInfo(), "rollKeys", "snare", 38},
    {&rollerInfo(), "rollKeys", "38 Acoustic Snare", 38},
    {&rollerInfo(), "rollKeys", "acoustic snare", 38},
    {&rollerInfo(), "rollKeys", "Closed Hi-Hat", 42},
    {&rollerInfo(), "rollKeys", "hihat", 42},
    {&rollerInfo(), "rollKeys", "kick", 36},
    {&rollerInfo(), "rollKeys", "C4", 60},
    {&rollerInfo(), "rollKeys", "F#2", 42},
    {&rollerInfo(), "rollKeys", "Bb0", 22},
    {&rollerInfo(), "rollKeys", "C-1", 0},
    {&rollerInfo(), "rollKeys", "60 C4", 60},
    {&rollerInfo(), "rollStep", "1/32", 1},
    {&rollerInfo(), "rollStep", "1/16", 2},
    {&rollerInfo(), "rollStep", "1/8 dotted", 6},
    {&rollerInfo(), "rollStep", "1/8D", 6},
    {&rollerInfo(), "rollStep", "3/16", 6},
    {&rollerInfo(), "windowEnd", "-1/8", -4},
    {&rollerInfo(), "velocityFactor", "85%", 0.85},
    {&rollerInfo(), "velocityFactor", "110%", 1.1},
    {&rollerInfo(), "velocityFactor", "33.3%", 0.333},
    {&rollerInfo(), "velocityFactor", "0%", 0},
    {&rollerInfo(), "useOverride", "yes", 1},
    {&doublerInfo(), "shift", "1/16", 4},
    {&doublerInfo(), "shift", "-1/4", -16},
    {&doublerInfo(), "copyLength", "1/4", 16},
    {&doublerInfo(), "velocityScale", "70%", 0.7},
    {&doublerInfo(), "keepLength", "off", 0},
    {&phraserInfo(), "snapRange", "1/8", 2},
    {&phraserInfo(), "windowLength", "1/1", 4},
    {&phraserInfo(), "windowLength", "2/1", 8},
    {&articulatorInfo(), "velocityPercent", "115%", 115},
    {&articulatorInfo(), "lengthMin", "1/64", 1},
    {&articulatorInfo(), "overridePair", "velocity", 3},
    {&articulatorInfo(), "legato", "true", 1},
};

// Each word is read two ways, both starting from the converter's defaults. One is `setByName`, as
// `--set` reads it; the other is `applyJson` with a one-key object, as a preset's text reads it.
TEST(HostFieldWords, WordsSetTheirValueInSetAndInPresets)
{
    for (const WordCase& c : WORDS) {
        // Labels every failure inside this loop with the converter's name, the field and the word,
        // so a failing case among the many can be found.
        SCOPED_TRACE(c.info->name + "." + c.field + "=" + c.word);
        ConverterSettings byText = defaultSettings(*c.info);
        auto error = setByName(byText, c.field, c.word);
        // The message after `<<` is built only when the assertion fails, so `*error` is read only
        // when an error is held; the same holds for every `<< *error` and `<< *warning` below.
        ASSERT_FALSE(error) << *error;
        // Only element 0 is checked against the expected number, since that is all the table
        // gives.
        EXPECT_EQ(fieldValue(byText, c.field), c.value);

        ConverterSettings byPreset = defaultSettings(*c.info);
        auto presetError = applyJson(byPreset, nlohmann::json{{c.field, c.word}});
        ASSERT_FALSE(presetError) << presetError->message;
        // The whole settings block must match, not just element 0. A preset that wrote the word
        // into array elements differently from `--set` would fail here.
        EXPECT_EQ(byPreset.block, byText.block);
    }
}

// Fields that now read words still take plain numbers. For example, startGrid given "8" and given
// "1/16T" must give the same block.
TEST(HostFieldWords, NumbersStayAcceptedAndGiveTheSameBlockAsTheirWords)
{
    struct Case {
        const char* field;
        const char* number;
        const char* word;
    };
    for (const Case& c : {Case{"startGrid", "8", "1/16T"}, {"lengthGrid", "11", "off"}, {"ownStage", "16", "all"},
                          {"stampStage", "1", "on"}}) {
        ConverterSettings a = defaultSettings(quantizerInfo()), b = a;
        ASSERT_FALSE(setByName(a, c.field, c.number));
        ASSERT_FALSE(setByName(b, c.field, c.word));
        EXPECT_EQ(a.block, b.block) << c.field;
    }
    ConverterSettings a = defaultSettings(rollerInfo()), b = a;
    // One comma list sets four velocityFactor elements; the fractions 0.85, 1.1, 0.5 and 1 must
    // equal the percentages 85%, 110%, 50% and 100% element by element.
    ASSERT_FALSE(setByName(a, "velocityFactor", "0.85,1.1,0.5,1"));
    ASSERT_FALSE(setByName(b, "velocityFactor", "85%,110%,50%,100%"));
    EXPECT_EQ(a.block, b.block);
}

// rollKeys takes a list shorter than its slots. "snare,40,hihat" writes slots 0 to 2 as 38, 40 and
// 42, and slots 3 to 23 keep the default 38, so no other key is added.
TEST(HostFieldWords, AShortKeyListFillsTheFirstSlotsAndAddsNoOtherKey)
{
    ConverterSettings r = defaultSettings(rollerInfo());
    ASSERT_FALSE(setByName(r, "rollKeys", "snare,40,hihat"));
    EXPECT_EQ(fieldValue(r, "rollKeys", 0), 38);
    EXPECT_EQ(fieldValue(r, "rollKeys", 1), 40);
    EXPECT_EQ(fieldValue(r, "rollKeys", 2), 42);
    for (size_t slot = 3; slot < 24; ++slot) EXPECT_EQ(fieldValue(r, "rollKeys", slot), 38) << slot;
    // As a preset list too, mixing words and numbers.
    ConverterSettings p = defaultSettings(rollerInfo());
    // A JSON array that mixes drum names and numbers must give exactly the block the text list
    // gave.
    ASSERT_FALSE(applyJson(p, nlohmann::json::parse(R"({"rollKeys": ["snare", 40, "Closed Hi-Hat"]})")));
    EXPECT_EQ(p.block, r.block);
    // Other arrays still take one value or all of them.
    auto error = setByName(r, "minRoom", "1,2");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("give one value or all 4"), std::string::npos) << *error;
}

// Each refused value must be answered with an error that says what the field wants and begins with
// "converter.field: ".
TEST(HostFieldWords, WrongWordsSayWhatIsWanted)
{
    struct Case {
        const ConverterInfo* info;
        const char* field;
        const char* value;
        const char* says;
    };
    // A few of these traced. "A9" counts from C-1 as key 0, which puts A9 at 129, past G9 at 127.
    // rollStep counts thirty-second notes, so 1/64 is half a step and 1/8 triplet is 32/12 of one.
    // "0/4" is a note value of zero, below the 1/32 floor.
    const Case cases[] = {
        {&quantizerInfo(), "startGrid", "1/64", "is not a grid; valid: 1/1, 1/2, 1/2D"},
        {&quantizerInfo(), "startGrid", "1/16 or 1/8", "is not a grid"},
        {&quantizerInfo(), "startGrid", "11/6", "is not a grid"},
        {&quantizerInfo(), "lengthOffset", "abc", "'abc' is not a whole number; valid: -32768 to 32767"},
        {&rollerInfo(), "minVelocity", "abc", "'abc' is not a whole number; valid: 0 to 127"},
        {&rollerInfo(), "rollStep", "1/64",
         "is not a whole number of thirty-second notes; the finest step here is 1/32"},
        {&rollerInfo(), "rollStep", "1/8 triplet", "is not a whole number of thirty-second notes"},
        {&rollerInfo(), "rollStep", "1/0", "is not a note value"},
        {&rollerInfo(), "rollStep", "0/4", "0/4 is out of range; valid: 1/32 to"},
        {&rollerInfo(), "rollStep", "abc", "is not a note value like 1/16"},
        {&rollerInfo(), "rollKeys", "38 Ride", "key 38 is Acoustic Snare"},
        {&rollerInfo(), "rollKeys", "200 Snare", "key 200 does not exist"},
        {&rollerInfo(), "rollKeys", "A9", "'A9' is key 129; keys run from 0 (C-1) to 127 (G9)"},
        {&rollerInfo(), "rollKeys", "cowbel", "is not a key; give a number from 0 to 127, a General MIDI drum name"},
        {&rollerInfo(), "velocityFactor", "1700%", "out of range; valid: 0% to 1600%"},
        {&rollerInfo(), "velocityFactor", "1e2%", "nor a percentage like 85%"},
        {&rollerInfo(), "useOverride", "maybe", "is not a switch; valid: on or off"},
        {&articulatorInfo(), "velocityPercent", "1.5%", "is not a percentage"},
        {&articulatorInfo(), "overridePair", "speed", "is not an aspect"},
    };
    for (const Case& c : cases) {
        ConverterSettings s = defaultSettings(*c.info);
        auto error = setByName(s, c.field, c.value);
        ASSERT_TRUE(error) << c.field << "=" << c.value;
        EXPECT_NE(error->find(c.says), std::string::npos) << *error;
        // The prefix is the converter's name, a dot, the field and a colon with a space, for every
        // refused case.
        EXPECT_TRUE(error->starts_with(c.info->name + "." + c.field + ": ")) << *error;
    }
    // A number in quotes is no word: a preset writes numbers as numbers.
    ConverterSettings r = defaultSettings(rollerInfo());
    // A quoted "2" arrives as a JSON string, so it is read as a word rather than a number and
    // refused. The message points to writing numbers unquoted or giving a note value in words.
    auto error = applyJson(r, nlohmann::json::parse(R"({"rollStep": "2"})"));
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("or in words: a note value"), std::string::npos) << error->message;
}

// Value to word: what the help and the page show, and that it reads back.
TEST(HostFieldWords, ValuesShowAsWordsThatReadBack)
{
    struct Case {
        const ConverterInfo* info;
        const char* field;
        double value;
        const char* word;
    };
    // Traced values: rollStep 6 thirty-seconds is 3/16, shown as "1/8 dotted", while 5 has no
    // shorter name and stays "5/32". minRoom 64 thirty-seconds is two whole notes, "2/1". Doubler
    // shift 24 sixteenths of a quarter is one and a half quarters, "1/4 dotted". rollKeys 60 has a
    // drum name; 0 and 100 show as note names.
    const Case cases[] = {
        {&quantizerInfo(), "startGrid", 8, "1/16T"},     {&quantizerInfo(), "startGrid", 2, "1/2D"},
        {&quantizerInfo(), "lengthGrid", 11, "off"},     {&quantizerInfo(), "stampStage", 0, "off"},
        {&quantizerInfo(), "ownStage", 16, "all"},       {&quantizerInfo(), "ownStage", 3, "3"},
        {&quantizerInfo(), "lengthOffset", -2, "-2"},    {&rollerInfo(), "rollKeys", 38, "38 Acoustic Snare"},
        {&rollerInfo(), "rollKeys", 60, "60 Hi Bongo"},  {&rollerInfo(), "rollKeys", 0, "0 C-1"},
        {&rollerInfo(), "rollKeys", 100, "100 E7"},      {&rollerInfo(), "rollStep", 1, "1/32"},
        {&rollerInfo(), "rollStep", 6, "1/8 dotted"},    {&rollerInfo(), "rollStep", 5, "5/32"},
        {&rollerInfo(), "windowEnd", -4, "-1/8"},        {&rollerInfo(), "minRoom", 64, "2/1"},
        {&rollerInfo(), "velocityFactor", 0.85, "85%"},  {&rollerInfo(), "velocityFactor", 0.333, "33.3%"},
        {&rollerInfo(), "velocityFactor", 16, "1600%"},  {&rollerInfo(), "velocityFactor", 0.001, "0.1%"},
        {&rollerInfo(), "velocityFactor", 0, "0%"},      {&rollerInfo(), "minVelocity", 16, "16"},
        {&doublerInfo(), "shift", 24, "1/4 dotted"},     {&doublerInfo(), "copyLength", 16, "1/4"},
        {&phraserInfo(), "windowLength", 4, "1/1"},      {&phraserInfo(), "snapRange", 2, "1/8"},
        {&phraserInfo(), "minGap", 24, "24"},            {&articulatorInfo(), "velocityPercent", 115, "115%"},
        {&articulatorInfo(), "overridePair", 3, "velocity"},
    };
    for (const Case& c : cases) {
        const FieldInfo& f = field(*c.info, c.field);
        EXPECT_EQ(wordOf(f, c.value), c.word) << c.field;
        ConverterSettings s = defaultSettings(*c.info);
        // The word is set on element 0 by naming it explicitly with "[0]", and must read back as
        // the exact number `wordOf` started from.
        ASSERT_FALSE(setByName(s, std::string(c.field) + "[0]", c.word)) << c.word;
        EXPECT_EQ(fieldValue(s, c.field), c.value) << c.word;
    }
}

// Every value of every integer field within a sweep, and sample factors,
// read back from their words unchanged.
TEST(HostFieldWords, EveryFieldsWordsReadBackAsTheSameValue)
{
    // A round trip for every field of every converter. Float fields are tried on sample factors
    // that are hard to print exactly: 0.1+0.2, one third, the smallest subnormal and a double just
    // below 16. Integer fields are tried on every whole value in their range, clipped to -300 to
    // 300.
    for (const ConverterInfo* info : allConverters()) {
        for (const FieldInfo& f : info->fields) {
            std::vector<double> values;
            if (f.type == FieldType::f64)
                values = {0, 0.85, 1, 1.1, 0.1 + 0.2, 1.0 / 3, 5e-324, 15.999999999999998, 16};
            else
                for (double v = std::max(f.low, -300.0); v <= std::min(f.high, 300.0); ++v) values.push_back(v);
            for (double v : values) {
                // Float samples can lie outside a field's limits and are skipped. The integer
                // sweep already stays within them because of the clipping above.
                if (v < f.low || v > f.high) continue;
                std::string word = wordOf(f, v);
                ConverterSettings s = defaultSettings(*info);
                auto error = setByName(s, f.name + "[0]", word);
                ASSERT_FALSE(error) << info->name << "." << f.name << " " << v << " as '" << word << "': " << *error;
                // The comparison is exact equality of doubles, so any word that rounds a value
                // away fails.
                EXPECT_EQ(fieldValue(s, f.name), v) << info->name << "." << f.name << " as '" << word << "'";
            }
        }
    }
}

// Each field's help line gives its type, its byte offset, its unit, its range and its default,
// with the default also shown in words.
TEST(HostFieldWords, HelpShowsDefaultsInWordsAndWhatEachFieldTakes)
{
    struct Case {
        const ConverterInfo* info;
        const char* says;
    };
    const Case cases[] = {
        {&quantizerInfo(),
         "startGrid  (int16, offset 4, grid index, 0 to 11, default 8 = 1/16T (1/16 or 1/16 triplet))"},
        {&quantizerInfo(), "lengthGrid  (int16, offset 6, grid index, 0 to 11, default 11 = off)"},
        {&quantizerInfo(), "Takes a grid: 1/1, 1/2, 1/2D, 1/4, 1/4T"},
        {&rollerInfo(), "default 38,40 (then 38 in every slot) = 38 Acoustic Snare, 40 Electric Snare)"},
        {&rollerInfo(), "rollStep[4]  (int16, offset 60, thirty-second notes, 1 to 32767, default 1 (each) = 1/32)"},
        {&rollerInfo(), "default 0.85 (each) = 85%)"},
        {&rollerInfo(), "stampStage  (int16, offset 0, switch, 0 to 1, default 1 = on)"},
        {&doublerInfo(), "copyLength  (int16, offset 30, sixteenths of a quarter note, 0 to 32767, default 16 = 1/4)"},
        {&articulatorInfo(), "expressionCurve[128]  (int16, offset 24, percent, 0 to 1000, default 100 (each) = 100%)"},
        {&articulatorInfo(), "pitchBendCurve[128]"},
        {&articulatorInfo(), "modulationCurve[128]"},
        {&phraserInfo(), "windowLength  (int16, offset 6, quarter notes, 0 to 64, default 4 = 1/1)"},
    };
    for (const Case& c : cases)
        EXPECT_NE(converterHelp(*c.info).find(c.says), std::string::npos) << c.info->name << ": " << c.says;
    // The main fields come first, the stage fields under "More fields".
    std::string help = converterHelp(quantizerInfo());
    // Main fields are listed before the "More fields:" heading and stage fields such as stampStage
    // after it.
    EXPECT_LT(help.find("  startGrid"), help.find("More fields:"));
    EXPECT_GT(help.find("  stampStage"), help.find("More fields:"));
    // Every name a converter lists as a main field must exist among its fields; `field` throws
    // otherwise.
    for (const ConverterInfo* info : allConverters())
        for (const std::string& name : info->mainFields) EXPECT_NO_THROW(field(*info, name)) << info->name;
}

}  // namespace

namespace {

// `resolutionWarning` compares a converter's resolution setting with the file's ticks per quarter
// note, 96 here. The ratio is worded as times longer or shorter: 480/96 gives 5 times longer,
// 96/48 gives 2 times shorter, and 192/96 gives 2 times longer.
TEST(HostSettings, AResolutionOtherThanTheFilesIsWarned)
{
    struct Case {
        const ConverterInfo* info;
        const char* resolution;  // nullptr: unset
        const char* says;        // nullptr: no warning
    };
    const Case cases[] = {
        {&phraserInfo(), "480", "phraser.resolution is 480 but the file counts 96 ticks per quarter note: its note "
                                "values come out 5 times longer"},
        {&phraserInfo(), "48", "2 times shorter"},
        {&quantizerInfo(), "192", "2 times longer"},
        {&phraserInfo(), "96", nullptr},
        {&phraserInfo(), nullptr, nullptr},
        {&smootherInfo(), "480", nullptr},  // reads no resolution
    };
    // With resolution left unset, the phraser's default draws no warning against 96. A matching 96
    // draws none either.
    for (const Case& c : cases) {
        ConverterSettings s = defaultSettings(*c.info);
        if (c.resolution) {
            ASSERT_FALSE(setByName(s, "resolution", c.resolution));
        }
        // Smoother accepts a resolution setting here yet is never warned, since it reads no
        // resolution.
        auto warning = resolutionWarning(s, 96);
        if (!c.says) {
            EXPECT_FALSE(warning) << *warning;
            continue;
        }
        ASSERT_TRUE(warning) << c.info->name << " " << c.resolution;
        EXPECT_NE(warning->find(c.says), std::string::npos) << *warning;
    }
}

}  // namespace
