// Writes the built-in slicing profiles from the slicer's setting definitions: one
// self-contained settings tree (printer and extruder categories merged, no metadata) with
// explicit values, since the slicer reads only "default_value" and never the formulas.
//
// usage: generate_profiles <fdmprinter.def.json> <fdmextruder.def.json> <VERSION file> <output folder>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using rapidjson::Document;
using rapidjson::Value;

namespace {

// Reads the whole file as raw bytes. False means it could not be opened; an empty file succeeds
// with empty text.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Writes beside the target and then renames, so a reader of the path finds either the old file or
// the complete new one.
bool writeFile(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing before the test flushes the buffer, so a full disk shows up here and not after
        // the rename.
        out.close();
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Finds the setting object with the given key anywhere below a "children"/category map.
Value* findSetting(Value& map, const char* key) {
    if (!map.IsObject()) return nullptr;
    // Depth first: a member's subtree is searched before its next sibling, and the first match
    // wins. Category names are compared as well as setting names. The returned pointer holds only
    // until members are added or removed around it.
    for (auto m = map.MemberBegin(); m != map.MemberEnd(); ++m) {
        if (m->name == key) return &m->value;
        if (m->value.IsObject()) {
            auto c = m->value.FindMember("children");
            if (c != m->value.MemberEnd())
                if (Value* found = findSetting(c->value, key)) return found;
        }
    }
    return nullptr;
}

// Detaches the setting with the given key from wherever it is (false when absent).
bool detachSetting(Value& map, const char* key, Value& out) {
    if (!map.IsObject()) return false;
    // The whole of this level is checked before going deeper, unlike findSetting.
    auto it = map.FindMember(key);
    if (it != map.MemberEnd()) {
        // RapidJSON assignment moves the value together with its subtree and leaves null behind,
        // so the emptied member has to be removed next.
        out = it->value;  // moves
        map.RemoveMember(it);
        return true;
    }
    // The search ends at the first hit, so these iterators are not used again after a removal.
    for (auto m = map.MemberBegin(); m != map.MemberEnd(); ++m) {
        if (!m->value.IsObject()) continue;
        auto c = m->value.FindMember("children");
        if (c != m->value.MemberEnd() && detachSetting(c->value, key, out))
            return true;
    }
    return false;
}

// Returns the "children" map of a setting, adding an empty one when there is none. The setting
// must be a JSON object.
Value& childrenOf(Value& setting, Document::AllocatorType& a) {
    auto c = setting.FindMember("children");
    if (c == setting.MemberEnd()) {
        setting.AddMember("children", Value(rapidjson::kObjectType), a);
        // Looked up again because AddMember may move the member array, which makes the earlier
        // iterator invalid.
        c = setting.FindMember("children");
    }
    return c->value;
}

// Takes a setting with its nested children out of its place and hangs it under another parent. If
// the parent is missing the setting is already detached, so after false the document must not be
// used; main stops there.
bool moveSetting(Document& doc, const char* key, const char* parentKey, bool parentIsCategory) {
    Value& settings = doc["settings"];
    Value node;
    if (!detachSetting(settings, key, node)) return false;
    // The parent is looked up after the detaching, since removing a member can shift others and
    // leave an earlier pointer on the wrong one.
    Value* parent = nullptr;
    if (parentIsCategory) {
        // A category is looked for at the top level only, a setting parent at any depth.
        auto it = settings.FindMember(parentKey);
        if (it != settings.MemberEnd()) parent = &it->value;
    } else {
        parent = findSetting(settings, parentKey);
    }
    if (!parent) return false;
    // The key is copied into the document's allocator, while the node itself is moved in.
    childrenOf(*parent, doc.GetAllocator()).AddMember(Value(key, doc.GetAllocator()), node, doc.GetAllocator());
    return true;
}

// Sets default values by key and collects the keys it cannot find instead of stopping, so the
// caller must check missing once at the end.
struct Setter {
    Document& doc;
    std::vector<std::string> missing;
    Value* at(const char* key) {
        Value* s = findSetting(doc["settings"], key);
        if (!s) missing.push_back(key);
        return s;
    }
    // Overwrites or adds "default_value" and leaves the setting's other members alone. The value
    // is moved in, so strings must already belong to the document's allocator.
    void put(Value* s, Value v) {
        auto it = s->FindMember("default_value");
        if (it != s->MemberEnd())
            it->value = v;
        else
            s->AddMember("default_value", v, doc.GetAllocator());
    }
    void num(const char* key, double v) {
        if (Value* s = at(key)) put(s, Value(v));
    }
    // Kept apart from num so that counts are written as 2 and not as 2.0.
    void integer(const char* key, int v) {
        if (Value* s = at(key)) put(s, Value(v));
    }
    void flag(const char* key, bool v) {
        if (Value* s = at(key)) put(s, Value(v));
    }
    // Copies the text into the document, so a temporary string may be passed.
    void text(const char* key, const std::string& v) {
        if (Value* s = at(key)) put(s, Value(v.c_str(), doc.GetAllocator()));
    }
};

// The values that differ between the built-in profiles; applyProfile derives the rest or uses the
// same constant for each.
struct Profile {
    const char* name;
    double layerHeight, firstLayerHeight, topBottom, speed, density, temp, firstTemp;
};

const char* const kEndGcode =
    "G92 E0\nG1 E -40.00000 F2000\nG91\nG90\nG92 E0\nG1 E -1.00000 F2400\nM104 S0\nG28\n";
// ${LayerOTemp} goes into the profile as it stands; it is a placeholder to be replaced before
// slicing.
const char* const kStartGcode = "G28 ; home all axes\nG90\nM109 S${LayerOTemp}";

// Fills in the numbers that the definitions would compute by formula, so a change to one value
// must be carried to those derived from it. Keys must exist in the merged tree, or they end up in
// missing.
void applyProfile(Setter& s, const Profile& p) {
    const double lw = 0.4;
    // The built-in round printer, centred origin (jobs already shift models by the origin).
    s.num("machine_width", 130);
    s.num("machine_depth", 130);
    s.num("machine_height", 130);
    s.text("machine_shape", "elliptic");
    s.flag("machine_center_is_zero", true);
    s.flag("machine_heated_bed", false);
    s.num("machine_nozzle_size", 0.4);
    s.num("material_diameter", 1.75);
    s.text("machine_start_gcode", kStartGcode);
    s.text("machine_end_gcode", kEndGcode);

    s.num("layer_height", p.layerHeight);
    s.num("layer_height_0", p.firstLayerHeight);
    for (const char* k : {"line_width", "wall_line_width", "wall_line_width_0", "wall_line_width_x", "skin_line_width",
                          "infill_line_width", "skirt_brim_line_width", "support_line_width"})
        s.num(k, lw);
    s.num("initial_layer_line_width_factor", 100.0);

    // Must agree with the wall count below: two lines of 0.4 make 0.8.
    s.num("wall_thickness", 2 * lw);
    s.integer("wall_line_count", 2);
    s.num("top_bottom_thickness", p.topBottom);
    s.num("top_thickness", p.topBottom);
    s.num("bottom_thickness", p.topBottom);
    // Rounding to four decimals first stops a quotient just above a whole number from being raised
    // by one layer. Draft gives 0.9 / 0.3 = 3 layers, Standard 0.8 / 0.2 = 4 and High Quality 0.8
    // / 0.1 = 8.
    int layers = static_cast<int>(std::ceil(std::round(p.topBottom / p.layerHeight * 1e4) / 1e4));
    s.integer("top_layers", layers);
    s.integer("bottom_layers", layers);

    s.num("infill_sparse_density", p.density);
    s.text("infill_pattern", "grid");
    // At 20 percent density this is 0.4 * 100 / 20 * 2 = 4, and at 15 percent about 5.33. A
    // density of 0 would divide by zero.
    s.num("infill_line_distance", lw * 100.0 / p.density * 2.0);  // grid lays two directions per layer
    s.num("infill_overlap", 10.0);
    // The same 10 percent overlap as a length: 0.04 for a 0.4 line.
    s.num("infill_overlap_mm", lw * 10.0 / 100.0);
    // Infill one layer thick: the definitions' default (0.1 mm) lies below half a draft layer,
    // the least the slicer accepts.
    s.num("infill_sparse_thickness", p.layerHeight);

    s.num("material_print_temperature", p.temp);
    s.num("material_print_temperature_layer_0", p.firstTemp);
    s.num("material_initial_print_temperature", p.temp);
    s.num("material_final_print_temperature", p.temp);
    s.num("material_bed_temperature", 60);
    s.num("material_bed_temperature_layer_0", 60);
    s.num("material_flow", 100);
    s.flag("retraction_enable", true);
    s.num("retraction_amount", 5.0);
    s.num("retraction_speed", 40.0);
    s.num("retraction_retract_speed", 40.0);
    s.num("retraction_prime_speed", 40.0);
    s.flag("retraction_hop_enabled", false);
    s.num("retraction_hop", 0.2);

    s.num("speed_print", p.speed);
    s.num("speed_infill", p.speed);
    // Walls in general, the outer wall, top and bottom, and the support interface run at half the
    // print speed, inner walls and infill at the full one: 30 and 60 for Draft.
    s.num("speed_wall", p.speed / 2);
    s.num("speed_wall_0", p.speed / 2);
    s.num("speed_wall_x", p.speed);
    s.num("speed_topbottom", p.speed / 2);
    s.num("speed_support", p.speed);
    s.num("speed_support_infill", p.speed);
    s.num("speed_support_interface", p.speed / 2);
    s.num("speed_travel", 120);
    // The first layer speeds are the same for each profile and do not follow its print speed.
    s.num("speed_layer_0", 20);
    s.num("speed_print_layer_0", 20);
    s.num("speed_travel_layer_0", 60);
    s.num("skirt_brim_speed", 20);

    s.flag("cool_fan_enabled", true);
    s.num("cool_fan_speed", 100);
    s.num("cool_fan_speed_min", 100);
    s.num("cool_fan_speed_max", 100);
    s.num("cool_fan_speed_0", 0);
    s.integer("cool_fan_full_layer", 2);
    s.num("cool_fan_full_at_height", p.firstLayerHeight);
    s.num("cool_min_layer_time", 5);
    s.num("cool_min_speed", 10);
    s.flag("cool_lift_head", false);

    s.flag("support_enable", false);
    s.text("support_type", "buildplate");
    s.num("support_angle", 50);
    s.text("support_pattern", "zigzag");
    s.num("support_infill_rate", 15);
    // Uses the rate of 15 set just above, so the two change together. It gives about 2.67, without
    // the doubling of the grid infill.
    s.num("support_line_distance", lw * 100.0 / 15.0);
    s.num("support_xy_distance", 0.7);
    s.num("support_z_distance", p.layerHeight);
    s.num("support_top_distance", p.layerHeight);
    s.num("support_bottom_distance", p.layerHeight);
    s.num("support_infill_sparse_thickness", p.layerHeight);

    s.text("adhesion_type", "skirt");
    s.integer("skirt_line_count", 1);
    s.num("skirt_gap", 3);
    s.num("brim_width", 8);
    // 8.0 repeats brim_width, which gives 8.0 / 0.4 = 20 lines.
    s.integer("brim_line_count", static_cast<int>(std::ceil(8.0 / lw)));
}

}  // namespace

// Returns 2 for wrong usage and 1 for a failure. Profiles are written one by one, so those
// finished before a failure stay in the folder; the notice is written only after the last one
// succeeded.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s fdmprinter.def.json fdmextruder.def.json VERSION outdir\n", argv[0]);
        return 2;
    }
    std::string printerText, extruderText, versionText;
    if (!readFile(argv[1], printerText) || !readFile(argv[2], extruderText) || !readFile(argv[3], versionText)) {
        std::fprintf(stderr, "generate_profiles: cannot read the definitions\n");
        return 1;
    }
    // Values in the order of Profile: Draft has layers of 0.3, a first layer of 0.3, top and
    // bottom of 0.9, speed 60, density 15 and temperatures 210 and 215.
    const Profile profiles[] = {
        {"Draft (PLA)", 0.3, 0.3, 0.9, 60, 15, 210, 215},
        {"Standard (PLA)", 0.2, 0.3, 0.8, 50, 20, 205, 210},
        {"High Quality (PLA)", 0.1, 0.2, 0.8, 40, 20, 200, 205},
    };
    for (const Profile& p : profiles) {
        // Parsed anew for each profile, so the changes made for one do not reach the next.
        Document printer, extruder;
        printer.Parse(printerText.c_str(), printerText.size());
        extruder.Parse(extruderText.c_str(), extruderText.size());
        if (printer.HasParseError() || extruder.HasParseError() || !printer.HasMember("settings") ||
            !extruder.HasMember("settings")) {
            std::fprintf(stderr, "generate_profiles: the definitions do not parse\n");
            return 1;
        }
        Document doc;
        doc.SetObject();
        auto& a = doc.GetAllocator();
        // A deep copy with the document's own allocator, so the tree holds no memory that belongs
        // to printer.
        doc.AddMember("settings", Value(printer["settings"], a), a);
        Value& settings = doc["settings"];
        // Merge the extruder categories: settings the printer file lacks are added.
        for (auto c = extruder["settings"].MemberBegin(); c != extruder["settings"].MemberEnd(); ++c) {
            auto target = settings.FindMember(c->name);
            if (target == settings.MemberEnd()) {
                // A category the printer file does not have is copied whole.
                settings.AddMember(Value(c->name, a), Value(c->value, a), a);
                continue;
            }
            auto src = c->value.FindMember("children");
            if (src == c->value.MemberEnd()) continue;
            // This reference stays valid in the loop below, because AddMember on it grows only its
            // own member array.
            Value& dst = childrenOf(target->value, a);
            // The search covers the whole tree and not just this category, so a setting the
            // printer file keeps elsewhere is not added twice and the printer's version wins. A
            // new setting brings its nested children along.
            for (auto s = src->value.MemberBegin(); s != src->value.MemberEnd(); ++s)
                if (!findSetting(settings, s->name.GetString())) dst.AddMember(Value(s->name, a), Value(s->value, a), a);
        }
        // The category layout the settings window and the legacy conversion read.
        bool moved = moveSetting(doc, "top_bottom_thickness", "shell", true) &&
                     moveSetting(doc, "retraction_amount", "material", true) &&
                     moveSetting(doc, "retraction_speed", "material", true) &&
                     moveSetting(doc, "initial_layer_line_width_factor", "line_width", false);
        // The chain stops at the first move that fails and nothing is written for this profile.
        if (!moved) {
            std::fprintf(stderr, "generate_profiles: a setting to move is missing\n");
            return 1;
        }
        // Applied after the merge and the moves, so that extruder settings can be found too.
        Setter setter{doc, {}};
        applyProfile(setter, p);
        // Checked before writing, so a definition file without an expected key yields no
        // incomplete profile. Only the first missing key is printed.
        if (!setter.missing.empty()) {
            std::fprintf(stderr, "generate_profiles: missing setting %s\n", setter.missing.front().c_str());
            return 1;
        }
        rapidjson::StringBuffer sb;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
        w.SetIndent(' ', 4);
        if (!doc.Accept(w)) return 1;
        if (!writeFile(std::string(argv[4]) + "/" + p.name + ".json", std::string(sb.GetString(), sb.GetSize()))) {
            std::fprintf(stderr, "generate_profiles: cannot write %s\n", p.name);
            return 1;
        }
    }
    // Trailing line ends are cut so the licence line follows the version text directly.
    std::string version = versionText;
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
    std::string notice =
        "The built-in slicing profiles in this folder are generated from the setting definitions\n"
        "fdmprinter.def.json and fdmextruder.def.json of the Debian package below, which are\n"
        "licensed under the GNU Lesser General Public License version 3 (LGPL-3.0).\n\n" +
        version + "\nLicense: LGPL-3.0\n";
    if (!writeFile(std::string(argv[4]) + "/NOTICE", notice)) return 1;
    return 0;
}
