#pragma once
// Parameters of web-service requests: each writes exactly one JSON value.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/json_fwd.h"

class CloudEntry;

class SerializableParam {
public:
    virtual void write(CloudJsonWriter& writer) const = 0;
    virtual ~SerializableParam() = default;
};

class SerializableStringParam : public SerializableParam {
public:
    explicit SerializableStringParam(std::string text) : text(std::move(text)) {}
    void write(CloudJsonWriter& writer) const override;
    std::string text;
};

// The entries' ids as JSON integers (64-bit: design ids run to 11 digits).
class SerializableIdsParam : public SerializableParam {
public:
    void write(CloudJsonWriter& writer) const override;
    std::vector<std::shared_ptr<CloudEntry>> entries;
};

// An object whose members are chunk numbers and whose values are the chunk texts.
class SerializableDataChunksParam : public SerializableParam {
public:
    SerializableDataChunksParam(const std::map<int32_t, std::string>* chunks, const std::vector<int32_t>* indices)
        : chunks(chunks), indices(indices) {}
    void write(CloudJsonWriter& writer) const override;
    const std::map<int32_t, std::string>* chunks;  // not owned
    const std::vector<int32_t>* indices;           // not owned
};

// {"gcode_size": size}
class GCodeDataLog : public SerializableParam {
public:
    explicit GCodeDataLog(int32_t size) : size(size) {}
    void write(CloudJsonWriter& writer) const override;
    int32_t size;
};

// Writes one parameter as a complete JSON text (tests and request building).
std::string serializeParamToJson(const SerializableParam& param);
