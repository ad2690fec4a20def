#pragma once
// Whether bytes are a file of the kind they are said to be, by the marks each reader looks for
// before it reads: the check a download passes before it is kept as a design.
#include <string_view>

namespace formats {

enum class KindCheck {
    kMatches,
    kDoesNotMatch,
    kNotChecked,  // a kind without marks this program checks (or none at all)
};

// extension: the kind as a file ending without the dot, in any case ("stl", "KVQ").
KindCheck checkFileKind(std::string_view extension, std::string_view bytes);

}  // namespace formats
