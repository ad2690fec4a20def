#pragma once
// A translation with its "%1" and "%2" replaced (the key itself without a toolkit).
#include <string>

#include "ovu/translations.h"
#include "ovu/ui_manager.h"

inline std::string translatedText(const std::string& key, const std::string& argument = std::string(),
                                  const std::string& second = std::string()) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!ui) return key;
    // Without a second argument a "%2" stays, as before there was one.
    const ovu::Translations& t = ui->translations();
    return second.empty() ? t.format1(key, argument) : t.format2(key, argument, second);
}
