// The Windows case writer (windows/make_cases.py) packs its parameter blocks
// by the table in windows/param_layouts.py, which must be the converters' own
// descriptions, or new cases would fill the wrong bytes. With
// ZORP_WRITE_PARAM_LAYOUTS=1 the test writes the table instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "../articulator/articulator_fields.h"
#include "../doubler/doubler_fields.h"
#include "../phraser/phraser_fields.h"
#include "../quantizer/quantizer_fields.h"
#include "../roller/roller_fields.h"
#include "../smoother/smoother_fields.h"

namespace {

namespace fs = std::filesystem;

// Renders every converter's layout as a Python dict: the block size, then each field as (name,
// offset, type, count). Any field type other than f64 is written as "i16".
std::string layoutsAsPython()
{
    const std::pair<const char*, const ParamLayout*> converters[] = {
        {"articulator", &ARTICULATOR_PARAMS}, {"doubler", &DOUBLER_PARAMS}, {"roller", &ROLLER_PARAMS},
        {"phraser", &PHRASER_PARAMS},         {"smoother", &SMOOTHER_PARAMS}, {"quantizer", &QUANTIZER_PARAMS},
    };
    std::ostringstream out;
    out << "# Written by tests/param_layouts_test.cpp from <converter>/<converter>_fields.h\n"
           "# (ZORP_WRITE_PARAM_LAYOUTS=1 ctest -R WindowsCaseLayouts writes it again).\n"
           "# Per converter: the block size and each field as (name, offset, type, count).\n"
           "LAYOUTS = {\n";
    for (const auto& [name, layout] : converters) {
        out << "    \"" << name << "\": (" << layout->blockSize << ", [\n";
        for (const ParamField& f : layout->fields)
            out << "        (\"" << f.name << "\", " << f.offset << ", \"" << (f.type == FieldType::f64 ? "f64" : "i16")
                << "\", " << f.count << "),\n";
        out << "    ]),\n";
    }
    out << "}\n";
    return out.str();
}

TEST(WindowsCaseLayouts, AreTheConvertersOwnDescriptions)
{
    // The path is taken from this source file's location at build time, not from the working
    // directory.
    fs::path table = fs::path(__FILE__).parent_path().parent_path() / "windows" / "param_layouts.py";
    std::string expected = layoutsAsPython();
    // Only a value starting with '1' rewrites the table. The file is still read back and compared
    // afterwards, so a run that writes it passes once the write succeeded.
    if (const char* write = std::getenv("ZORP_WRITE_PARAM_LAYOUTS"); write && *write == '1') {
        std::ofstream(table, std::ios::binary) << expected;
    }
    // A missing table reads as empty text and fails the comparison with the hint below.
    std::ifstream in(table, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), expected) << table << " is out of date: ZORP_WRITE_PARAM_LAYOUTS=1 writes it again; "
                                    << "then run windows/make_cases.py and check the parity test";
}

}  // namespace
