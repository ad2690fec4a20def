/*
 * Checks the language side of the toolkit: reading a tab separated table of texts, choosing a
 * language from the environment, and picking a font by language and keyboard. The table tests need
 * no UI, while the switching tests run on a UI whose keyboard and font loading are replaced by
 * hooks. The last tests cover creating widgets by class name. Environment variables and the widget
 * registry belong to the whole process, so tests that change the environment or the name hash put
 * them back.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdlib>

#include "ovu/languages.h"
#include "ovu/translations.h"
#include "ovu/widget_factory.h"
#include "ovu_fixture.h"
#include "platform/window_queries.h"

using namespace ovu;

// A cell that is "~", empty or absent falls back to the English text, and the first row of a
// repeated key wins. For "fr", "hello" therefore gives "Hello" from its own row and not "Salut"
// from the second one. The last line has no tab and must not upset the rows before it.
TEST(Langfile, CellsTildesAndDuplicates) {
    Translations t;
    t.loadText("key\ten\tde\tfr\n"
               "hello\tHello\tHallo\t~\n"
               "hello\tHi\tMoin\tSalut\n"
               "gap\tGap\t\tTrou\n"
               "short\tShort\n"
               "notabs line\n");
    struct Case {
        const char *code, *key, *expected;
    } cases[] = {
        {"en", "hello", "Hello"}, {"de", "hello", "Hallo"}, {"fr", "hello", "Hello"},
        {"de", "gap", "Gap"},     {"fr", "gap", "Trou"},    {"de", "short", "Short"},
    };
    for (const auto& c : cases) {
        t.setLanguageCode(c.code);
        EXPECT_EQ(t.translate(c.key), c.expected) << c.code << " " << c.key;
    }
    const char* missing = "noSuchKey";
    // For const char pointers EXPECT_EQ compares addresses and not text, so this proves that an
    // unknown key is handed back without a copy.
    EXPECT_EQ(t.get(missing), missing);  // the very pointer
    EXPECT_EQ(t.translate(""), "");
}

TEST(Langfile, CrlfFileFromPythonCsvHasNoCarriageReturns) {
    Translations t(KVQ_SOURCE_DIR "/tests/fixtures/ui/lang_crlf.txt", "de");
    EXPECT_EQ(t.columnCount(), 8);
    EXPECT_EQ(t.translate("hello"), "Hallo");
    t.setLanguageCode("jp");
    EXPECT_EQ(t.translate("bye"), "Bye");
    // A carriage return left at the end of the header line would become part of the last language
    // code, and that language could then not be selected by its name.
    for (const auto& code : t.languages()) EXPECT_EQ(code.find('\r'), std::string::npos);
}

TEST(Langfile, FormatsReplaceEachPlaceholderOnce) {
    Translations t;
    t.loadText("key\ten\none\t%1 and %1\ntwo\t%2 before %1\n");
    t.setLanguageCode("en");
    // Only the first marker is filled, so a repeated one stays visible in the result.
    EXPECT_EQ(t.format1("one", "A"), "A and %1");
    EXPECT_EQ(t.format2("two", "A", "B"), "B before A");
    // An unknown key serves as the pattern itself, so its markers are filled too.
    EXPECT_EQ(t.format1("missing %1", "x"), "missing x");
    EXPECT_EQ(t.format1("", "x"), "");
    // Each marker is substituted in the pattern only, never inside a substituted text.
    EXPECT_EQ(t.format2("Open %1 in %2", "a%2b.kvq", "X"), "Open a%2b.kvq in X");
    // The arguments are markers themselves. Replacing one after the other in the growing result
    // would fill an inserted text again; here "%2" becomes "%1" and "%1" becomes "%2", and both
    // stay.
    EXPECT_EQ(t.format2("%2 then %1", "%2", "%1"), "%1 then %2");
    EXPECT_EQ(t.format1("%1", "%1"), "%1");
}

TEST(Langfile, MissingFileShowsKeys) {
    Translations t("/nonexistent/langfile.txt", "en");
    EXPECT_EQ(t.translate("OK"), "OK");
    EXPECT_EQ(t.columnCount(), 0);
}

namespace {
// Clears the locale variables for the length of a test and restores them afterwards. It must be
// created before the test sets any of them, or it would save the test's values.
struct EnvGuard {
    EnvGuard() {
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* s = std::getenv(v);
            // The text is copied because the pointer from getenv may not outlive a change to the
            // environment. The optional keeps an unset variable apart from an empty one, so that
            // the destructor can unset it again.
            saved.emplace_back(v, s ? std::optional<std::string>(s) : std::nullopt);
            unsetenv(v);
        }
    }
    ~EnvGuard() {
        for (auto& [k, v] : saved) v ? setenv(k, v->c_str(), 1) : unsetenv(k);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};
}  // namespace

// LC_ALL goes before LANG, but an empty LC_ALL counts as unset, so "pt_BR" gives "pt". Japanese is
// "jp" here although its locale starts with "ja". Chinese, "C" and "POSIX" end up as English.
TEST(Language, SystemLanguageFromTheLocale) {
    EnvGuard env;
    struct Case {
        const char *lcAll, *lang, *expected;
    } cases[] = {
        {nullptr, "ko_KR.UTF-8", "ko"}, {nullptr, "ja_JP.UTF-8", "jp"}, {nullptr, "zh_CN.UTF-8", "en"},
        {nullptr, "C.UTF-8", "en"},     {"fr_FR.UTF-8", "de_DE.UTF-8", "fr"}, {"", "pt_BR", "pt"},
        {nullptr, "POSIX", "en"},
    };
    for (const auto& c : cases) {
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        setenv("LANG", c.lang, 1);
        EXPECT_STREQ(systemUiLanguage(), c.expected) << c.lang;
    }
    EXPECT_EQ(platform::keyboardLayoutAbbreviation("us"), "enu");
    EXPECT_EQ(platform::keyboardLayoutAbbreviation("kr"), "kor");
    EXPECT_EQ(platform::keyboardLayoutAbbreviation("br"), "ptb");
    // A layout that is not known gives an empty text and no default language.
    EXPECT_EQ(platform::keyboardLayoutAbbreviation("xx"), "");
}

class LanguageSwitch : public ovutest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ui_->setFontFolder("/fonts");
        // The hook reads the member at each call, so a test switches the keyboard simply by
        // assigning keyboard_.
        ui_->hooks().keyboardLanguage = [this] { return keyboard_; };
        ui_->hooks().loadUiFont = [this](const std::string& f) { loaded_.push_back(f); };
    }
    std::string keyboard_ = "enu";
    std::vector<std::string> loaded_;
};

TEST_F(LanguageSwitch, SetLanguageReportsChanges) {
    EXPECT_TRUE(ui_->setLanguage("en", false));
    EXPECT_TRUE(ui_->setLanguage("de", false));
    EXPECT_FALSE(ui_->setLanguage("de", false));
    EXPECT_EQ(ui_->translations().languageCode(), "de");
    // One font load for each call that changed something; the repeated "de" must not load again.
    EXPECT_EQ(loaded_.size(), 2u);
}

TEST_F(LanguageSwitch, KoreanKeyboardPicksTheBundledKoreanFont) {
    EnvGuard env;
    // Fixes the system locale, so that the calls with a null code below don't depend on the
    // machine that runs the test.
    setenv("LANG", "en_US.UTF-8", 1);
    keyboard_ = "kor";
    EXPECT_TRUE(ui_->setLanguage("en", true));
    EXPECT_EQ(ui_->uiFontFile(), "/fonts/Nanum Gothic.ttf");
    keyboard_ = "enu";
    // The interface stays English, yet the call reports a change, because the keyboard no longer
    // asks for the Korean font.
    EXPECT_TRUE(ui_->setLanguage(nullptr, true));
    EXPECT_EQ(ui_->uiFontFile(), "/fonts/NotoSans-Regular.ttf");
    // Once this hook is set, the file it returns is used in place of the bundled fonts.
    ui_->hooks().uiFontFileForLanguage = [](const std::string&, bool& differs) {
        differs = true;
        return std::string("/catalogue/face.ttf");
    };
    keyboard_ = "deu";
    EXPECT_TRUE(ui_->setLanguage(nullptr, true));
    EXPECT_EQ(ui_->uiFontFile(), "/catalogue/face.ttf");
}

TEST_F(LanguageSwitch, InputLanguageChangeRelaysOutOnlyOnChange) {
    auto a = addScreen(1);
    ui_->setLanguage("en", true);
    // Cleared by hand, so that a later true can only come from the input language change.
    a->needsLayout = false;
    ui_->onInputLanguageChange();
    EXPECT_FALSE(a->needsLayout);
    keyboard_ = "kor";
    ui_->onInputLanguageChange();
    EXPECT_TRUE(a->needsLayout);
}

namespace {
class ProbeA : public Widget {};
class ProbeB : public Widget {};
// Gives every name the same hash, so only a comparison of the names themselves can tell two
// classes apart.
int32_t collide(const char*) {
    return 42;
}
}  // namespace

TEST(Factory, CreatesByNameWithoutCase) {
    if (!isWidgetClassRegistered("Widget")) registerBuiltinFactories();
    EXPECT_EQ(hashTypeName(""), 5381);
    EXPECT_EQ(hashTypeName("TextButton"), hashTypeName("textbutton"));
    EXPECT_TRUE(dynamic_cast<Container*>(createWidget("container").get()));
    EXPECT_TRUE(dynamic_cast<Screen*>(createWidget("SCREEN").get()));
    EXPECT_EQ(createWidget("NoSuchClass"), nullptr);
    EXPECT_EQ(createWidget(nullptr), nullptr);
    // Were the class replaced here, later tests in this process would get a ProbeA for each
    // "Container".
    registerWidgetFactory<ProbeA>("Container");  // a taken name keeps its first class
    auto c = createWidget("Container");
    EXPECT_TRUE(dynamic_cast<Container*>(c.get()));
    EXPECT_FALSE(dynamic_cast<ProbeA*>(c.get()));
}

TEST(Factory, CollidingHashesStillCreateTheirOwnClasses) {
    // Set before the registrations, since a name has to be registered and looked up under the same
    // hash.
    setTypeNameHashForTest(collide);
    registerWidgetFactory<ProbeA>("ProbeA");
    registerWidgetFactory<ProbeB>("ProbeB");
    EXPECT_TRUE(dynamic_cast<ProbeA*>(createWidget("probea").get()));
    EXPECT_TRUE(dynamic_cast<ProbeB*>(createWidget("PROBEB").get()));
    // Brings back the normal hash; otherwise names registered earlier could no longer be found by
    // later tests.
    setTypeNameHashForTest(nullptr);
}
