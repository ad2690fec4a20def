/*
 * Checks how single values in a JSON object are turned into C++ values: sizes with units, colours,
 * enums, numbers, lists and references to widgets. A test parses a small snippet into a JsonNode,
 * takes a reader on it and calls its read methods, often passing an output that already holds a
 * known value. That start value matters, because a read can fail and still have changed its
 * output. Colour names and widget references are resolved through a ModuleMaps that the test fills
 * by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ovu_fixture.h"

using namespace ovu;
using ovutest::JsonNode;

class Reader : public ovutest::UiTest {};

TEST_F(Reader, Dimensions) {
    struct Case {
        const char* json;
        bool ok;
        float value;
        int32_t unit;
    } cases[] = {
        {"120", true, 120, UnitPx},       {"\"120\"", true, 120, UnitPx},
        {"\"120px\"", true, 120, UnitPx}, {"\"50%\"", true, 0.5f, UnitPercent},
        {"\"%\"", true, 0.01f, UnitPercent}, {"\"25%s\"", true, 0.25f, UnitPercentScreen},
        {"\"content\"", true, 1, UnitContent}, {"\"small\"", true, 1, UnitSmall},
        {"\"medium\"", true, 1, UnitMedium}, {"\"large\"", true, 1, UnitLarge},
        {"\"2.5pt\"", true, 2.5f, UnitPt},  {"\"3sp\"", true, 3, UnitSp},
        {"\"?\"", true, 1, UnitFill},      {"\"2?\"", true, 2, UnitFill},
        {"\"1.5.2px\"", true, 1.5f, UnitPx}, {"\"12foo\"", false, 12, -5},
        {"\".\"", false, 0, -5},           {"\"-3\"", false, 1, -5},
        {"-3", true, -3, UnitPx},          {"2.5", false, -7, -5},
        {"true", false, -7, -5},           {"\"120PX\"", false, 120, -5},
    };
    for (const auto& c : cases) {
        JsonNode n(std::string("{\"width\":") + c.json + "}");
        auto r = n.reader();
        // The start values -7 and -5 show what a read touched. 12foo fails after storing 12 but
        // leaves the unit at -5, while the JSON number 2.5 fails with both untouched. A unit
        // without digits counts as 1, so % alone gives 1/100 = 0.01.
        float v = -7;
        int32_t u = -5;
        EXPECT_EQ(r.readDimension(v, u, "width"), c.ok) << c.json;
        EXPECT_FLOAT_EQ(v, c.value) << c.json;
        EXPECT_EQ(u, c.unit) << c.json;
    }
}

TEST_F(Reader, Colours) {
    ModuleMaps maps;
    maps.constants["brand"] = "accentTheme";
    maps.constants["self"] = "self";
    maps.constants["ping"] = "pong";
    // Names are followed through constants and theme values: brand leads to accentTheme and on to
    // #102030. self leads to itself, and ping and pong to each other, so the lookup has to end in
    // failure instead of running on.
    maps.themeValues["pong"] = "ping";
    maps.themeValues["accentTheme"] = "#102030";
    struct Case {
        const char* json;
        bool ok;
        uint32_t expected;
    } cases[] = {
        {R"({"c":"#ff8000"})", true, 0xFF0080FF},
        {R"({"c":"#FF8000"})", true, 0xFF0080FF},
        {R"({"c":"#ff8000","a":0.5})", true, 0x7F0080FF},
        {R"({"c":"#ff8000","a":0})", true, 0xFF0080FF},
        {R"({"c":"#80ff8000"})", true, 0xFF0080FF},
        {R"({"c":"#fff"})", true, 0xFFFF0F00},
        {R"({"c":"  #010203"})", true, 0xFF030201},
        {R"({"c":"brand"})", true, 0xFF302010},
        // the alpha is set before a name fails to resolve
        {R"({"c":"unknown"})", false, 0xFF223344},
        {R"({"c":"self"})", false, 0xFF223344},
        {R"({"c":"ping"})", false, 0xFF223344},
        {R"({"c":5})", true, 0xFF223344},
    };
    for (const auto& c : cases) {
        JsonNode n(c.json);
        auto r = n.reader(&maps);
        // The start value shows which bytes change: on a failed name 0x11223344 becomes
        // 0xFF223344, with alpha replaced and the rest kept. Results run alpha, blue, green, red,
        // so #ff8000 gives 0xFF0080FF. An alpha of 0.5 gives 127.5, cut to 0x7F. #fff is read as
        // the number 0x000fff and not widened to white.
        uint32_t col = 0x11223344;
        EXPECT_EQ(r.readColour(col, "c", std::string(c.json).find("\"a\"") != std::string::npos ? "a" : nullptr), c.ok)
            << c.json;
        EXPECT_EQ(col, c.expected) << c.json;
    }
    maps.themeValues["accentTheme"] = "#0a0b0c";  // another theme decides
    JsonNode n(R"({"c":"brand"})");
    auto r = n.reader(&maps);
    uint32_t col = 0;
    r.readColour(col, "c", nullptr);
    EXPECT_EQ(col, 0xFF0C0B0Au);
}

TEST_F(Reader, OtherReadsAndWrongTypes) {
    JsonNode n(R"({"vis":"visible","empty":"","te":"true","tb":true,"half":"50%","auto":"AUTO","txt":"big",
        "pair":[3,4.5],"short":[1],"big":4294967295,"neg":-2,"dbl":2.5,"list":[1,"x",2],"names":["a",3,"b"],
        "obj":{"left":5},"arr":[1],"ref":"tpl","refMinus":"-","none":"","str":"s"})");
    ModuleMaps maps;
    auto tpl = std::make_shared<Widget>();
    maps.namedWidgets["tpl"] = tpl;
    maps.namedWidgets["-"] = tpl;
    auto r = n.reader(&maps);
    int32_t e = -1;
    EXPECT_TRUE(r.readEnum(e, "vis", kVisibilityNames));
    EXPECT_EQ(e, 3);
    EXPECT_FALSE(r.readEnum(e, "empty", kVisibilityNames));
    EXPECT_FALSE(r.readEnum(e, "pair", kVisibilityNames));
    bool b = true;
    // The string true is not the JSON value true: the read succeeds but stores false.
    EXPECT_TRUE(r.readBool(b, "te"));
    EXPECT_FALSE(b);
    EXPECT_TRUE(r.readBool(b, "tb"));
    EXPECT_TRUE(b);
    float px = 9;
    // A percentage is accepted here but gives 0 pixels.
    EXPECT_TRUE(r.readPixels(px, "half"));
    EXPECT_FLOAT_EQ(px, 0);
    float sz[2] = {7, 7};
    EXPECT_FALSE(r.readSizePair(sz, "auto"));
    EXPECT_FLOAT_EQ(sz[0], 7);
    EXPECT_TRUE(r.readSizePair(sz, "txt"));
    EXPECT_FLOAT_EQ(sz[0], 3.4028235e38f);
    EXPECT_TRUE(r.readSizePair(sz, "pair"));
    EXPECT_FLOAT_EQ(sz[1], 4.5f);
    EXPECT_FALSE(r.readSizePair(sz, "short"));
    EXPECT_FALSE(r.readNumberPair(sz, "short"));
    int32_t i = 0;
    // Integers outside the type's range keep their low 32 bits: 4294967295 becomes -1, and the -2
    // read as unsigned becomes 0xFFFFFFFE. A fraction is refused, not rounded.
    EXPECT_TRUE(r.readInt(i, "big"));
    EXPECT_EQ(i, -1);
    uint32_t u = 0;
    EXPECT_TRUE(r.readUnsigned(u, "neg"));
    EXPECT_EQ(u, 0xFFFFFFFEu);
    EXPECT_FALSE(r.readInt(i, "dbl"));
    EXPECT_FALSE(r.readInt(i, "str"));
    float f = 0;
    EXPECT_TRUE(r.readFloat(f, "dbl"));
    EXPECT_FALSE(r.readFloat(f, "str"));
    std::vector<float> nums;
    // Entries of another type are skipped and the rest kept, so the read still succeeds.
    EXPECT_TRUE(r.readNumberList(nums, "list"));
    EXPECT_EQ(nums, (std::vector<float>{1, 2}));
    std::vector<std::string> names;
    EXPECT_TRUE(r.readStringList(names, "names"));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    std::string s;
    EXPECT_FALSE(r.readString(s, "pair"));
    Padding p;
    EXPECT_TRUE(r.readSidesObject(p, "obj"));
    EXPECT_FLOAT_EQ(p.left, 5);
    EXPECT_FALSE(r.readSidesObject(p, "arr"));
    EXPECT_FALSE(r.iterate("obj"));
    std::shared_ptr<Widget> w;
    bool minus = false;
    EXPECT_TRUE(r.readWidgetRef(w, "ref", &minus));
    EXPECT_EQ(w, tpl);
    EXPECT_FALSE(minus);
    EXPECT_TRUE(r.readWidgetRef(w, "refMinus", &minus));
    EXPECT_TRUE(minus);
    EXPECT_TRUE(r.readWidgetRef(w, "none"));
    EXPECT_EQ(w, nullptr);
    EXPECT_FALSE(r.readWidgetRef(w, "str"));
}

TEST_F(Reader, OverridePassSkipsIdAndNameAndPrefixesKeys) {
    JsonNode n(R"({"id":"a","name":"b","color":"#000001","N.color":"#000002","N.id":"z"})");
    auto r = n.reader();
    // With the prefix set, color is read from N.color and gives #000002. id stays unread although
    // N.id exists, so an override cannot rename a widget.
    r.setKeyPrefix("N.");
    std::string s = "keep";
    EXPECT_FALSE(r.readString(s, "id", false));
    EXPECT_FALSE(r.readString(s, "name", false));
    EXPECT_EQ(s, "keep");
    uint32_t c = 0;
    r.readColour(c, "color", nullptr);
    EXPECT_EQ(c, 0xFF020000u);
    EXPECT_TRUE(r.hasKey("id"));  // hasKey ignores the prefix
    r.setKeyPrefix(nullptr);
    r.readColour(c, "color", nullptr);
    EXPECT_EQ(c, 0xFF010000u);
}
