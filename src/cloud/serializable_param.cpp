/*
 * Turns request parameters into JSON and reads a diff back out of a reply. Each write method emits
 * one complete value into the writer it is given, which is what lets serializeParamToJson use a
 * parameter as a whole document. CloudDiff exchanges entries as index text lines under the same
 * three list names in both directions.
 */
#include "cloud/serializable_param.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>

#include "cloud/index/cloud_index.h"
#include "platform/log.h"

void SerializableStringParam::write(CloudJsonWriter& w) const {
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Ids are held as text but sent as numbers, one per entry and in order: "42" goes out as 42, while
// a null entry or an id that does not start with a number goes out as 0.
void SerializableIdsParam::write(CloudJsonWriter& w) const {
    w.StartArray();
    for (const auto& e : entries) w.Int64(e ? std::strtoll(e->id.c_str(), nullptr, 10) : 0);
    w.EndArray();
}

void SerializableDataChunksParam::write(CloudJsonWriter& w) const {
    w.StartObject();
    // Each requested index gets a key, even when no chunk is found for it; its value is then an
    // empty string. If either pointer is null, the object stays empty.
    if (chunks && indices) {
        for (int32_t n : *indices) {
            std::string key = std::to_string(n);
            w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
            auto it = chunks->find(n);
            const std::string empty;
            const std::string& text = it == chunks->end() ? empty : it->second;
            w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        }
    }
    w.EndObject();
}

void GCodeDataLog::write(CloudJsonWriter& w) const {
    w.StartObject();
    w.Key("gcode_size");
    w.Int(size);
    w.EndObject();
}

std::string serializeParamToJson(const SerializableParam& param) {
    rapidjson::StringBuffer buf;
    CloudJsonWriter w(buf);
    param.write(w);
    return std::string(buf.GetString(), buf.GetSize());
}

void CloudDiff::write(CloudJsonWriter& w) const {
    auto list = [&w](const char* name, const std::vector<CloudEntryPtr>& entries) {
        w.Key(name);
        w.StartArray();
        for (const auto& e : entries) {
            const std::string& line = e->lineText();
            w.String(line.data(), static_cast<rapidjson::SizeType>(line.size()));
        }
        w.EndArray();
    };
    w.StartObject();
    list("additions", additions);
    list("deletions", deletions);
    list("moves", moves);
    w.EndObject();
}

// The first bad list stops the reading, so a false result can leave earlier lists, and part of the
// failing one, already filled. A missing list, a non-array or a non-string element counts as bad;
// a line that parseLine refuses does not.
bool CloudDiff::read(const CloudJsonValue& object) {
    // Three lists of lines, or the reply cannot be applied at all.
    auto readList = [&object](const char* name, std::vector<CloudEntryPtr>& out) {
        if (!object.IsObject()) return false;
        auto m = object.FindMember(name);
        if (m == object.MemberEnd() || !m->value.IsArray()) return false;
        for (const auto& el : m->value.GetArray()) {
            if (!el.IsString()) return false;
            const std::string line(el.GetString(), el.GetStringLength());
            CloudEntryPtr e = CloudIndex::parseLine(line);
            // One line the index may not hold (a name that leaves its folder, say) is left out;
            // refusing the whole diff would fail every sync from then on.
            if (!e) {
                logError("Left out a line of the service's changes: %s", line.c_str());
                continue;
            }
            out.push_back(e);
        }
        return true;
    };
    return readList("additions", additions) && readList("deletions", deletions) && readList("moves", moves);
}
