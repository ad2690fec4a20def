#pragma once
// The JSON tree of a slicing profile; include only where the tree itself is edited.
#include <rapidjson/document.h>

namespace printing {

struct ProfileDocument {
    rapidjson::Document doc;
};

}  // namespace printing
