#pragma once
// A translation with its "%1" replaced (the key itself without a toolkit).
#include <string>

#include "ovu/translations.h"
#include "ovu/ui_manager.h"

inline std::string translatedText(const std::string& key, const std::string& argument = std::string()) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    return ui ? ui->translations().format1(key, argument) : key;
}
