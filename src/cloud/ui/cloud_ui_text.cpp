/*
 * Looks texts up in the running toolkit's translations; without a UIManager the key itself serves
 * as the text, so cloudFormat1 makes "Error 5" of "Error %1" and "5".
 */
#include "cloud/ui/cloud_ui_text.h"

#include "app/core/text.h"
#include "ovu/ui_manager.h"

std::string cloudTr(const std::string& key) {
    auto* ui = ovu::UIManager::instance();
    return ui ? ui->translations().translate(key) : key;
}

std::string cloudFormat1(const std::string& key, const std::string& argument) {
    auto* ui = ovu::UIManager::instance();
    if (ui) return ui->translations().format1(key, argument);
    std::string text = key;
    replaceAll(text, "%1", argument);
    return text;
}

void cloudRequestLayout() {
    if (auto* ui = ovu::UIManager::instance()) ui->requestLayout();
}
