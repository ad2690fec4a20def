#pragma once
// The ranges the slicer accepts for its numeric settings, as its setting definitions state them
// in every profile tree: "minimum_value" and "maximum_value" are expressions over the values of
// other settings, and "enabled" says whether the setting takes part in a slice at all.
#include <rapidjson/document.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace printing {

struct SettingOutOfRange {
    std::string key;    // "layer_height"
    std::string label;  // the definition's label, "Layer Height" ("" when it has none)
    double value = 0;
    double limit = 0;
    bool belowMinimum = false;  // else above the maximum
    bool notANumber = false;    // the value is no finite number at all
    // The other settings the broken limit is worked out from, each as "Label (key) = value":
    // a limit set by the layer height names the layer height the user changed.
    std::vector<std::string> limitFrom;
    // One line naming the setting, its value and the limit it breaks.
    std::string message() const;
};

// The first enabled "float" or "int" setting of a profile tree ({"settings": {...}}) whose value
// is no finite number or lies outside its evaluated bounds (by more than a millionth of the limit); none when every one is within. A
// bound that cannot be evaluated is not applied, a setting whose "enabled" cannot be is checked.
// A numeric setting with a "value" expression whose key is not in chosen is derived: it is not
// checked, and other settings' bounds and "enabled" read the value worked out from the settings it
// derives from (none when that cannot be). The first form takes settingsFieldsSet().
std::optional<SettingOutOfRange> findSettingOutOfRange(const rapidjson::Value& profile);
std::optional<SettingOutOfRange> findSettingOutOfRange(const rapidjson::Value& profile, const std::set<std::string>& chosen);

// The settings a field of the print settings window (or a line of a legacy profile) sets to the
// number typed: checked at their stored values even where the definitions derive them.
const std::set<std::string>& settingsFieldsSet();

// Evaluates one definition expression (the Python subset the definitions use: numbers, setting
// names, arithmetic, comparisons, and/or/not, "x if c else y", "in" lists, min, max, math.sqrt,
// math.log, float('inf'), resolveOrValue, extruderValue). lookup gives a setting's value by name
// and reports false when it has none; false when the expression uses anything unknown or its
// result is not a number (True and False are 1 and 0).
using SettingLookup = std::function<bool(const std::string& key, const rapidjson::Value*& value)>;
bool evaluateSettingExpression(const std::string& expression, const SettingLookup& lookup, double& out);

}  // namespace printing
