// The language file carries a column for every language the preferences offer, on every line.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ovu/translations.h"
#include "screens/preferences_dialog.h"

TEST(PreferenceLanguages, EveryOfferedLanguageHasAColumnOnEveryLine) {
    std::ifstream in(KVQ_SOURCE_DIR "/resources/langfile.txt");
    ASSERT_TRUE(in);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // The first line holds the column names, so its cells are what each offered language code is
    // looked up in.
    const auto header = ovu::splitLangLine(line);
    ASSERT_GT(header.size(), 2u);
    for (const std::string& code : preferenceLanguages())
        EXPECT_NE(std::find(header.begin(), header.end(), code), header.end()) << code;
    int number = 1;
    std::vector<std::string> keys;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        // Counting tabs keeps empty cells in the count: a line with two tabs has three cells even
        // when the last is blank.
        size_t cells = static_cast<size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
        EXPECT_EQ(cells, header.size()) << "line " << number << ": " << line.substr(0, 40);
        // On a line without a tab, find gives npos and the whole line becomes the key.
        keys.push_back(line.substr(0, line.find('\t')));
    }
    for (const std::string& code : preferenceLanguages())
        EXPECT_NE(std::find(keys.begin(), keys.end(), "language." + code), keys.end()) << code;
}

TEST(PreferenceLanguages, RussianShowsTheEnglishTextsUntilTranslated) {
    ovu::Translations t;
    ASSERT_TRUE(t.load(KVQ_SOURCE_DIR "/resources/langfile.txt"));
    t.setLanguageCode("ru");
    EXPECT_EQ(t.translate("tPreferences"), "Preferences");
    EXPECT_EQ(t.translate("language.ru"), "Русский");
}
