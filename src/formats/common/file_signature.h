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

// extension: the kind as a file ending without the dot, in any case ("stl", "KVQ"). A file of no
// stated kind ("") matches when it is a file of any kind checked here (never an error page).
KindCheck checkFileKind(std::string_view extension, std::string_view bytes);

// The header the drawing reader looks for (either layout; the newer one up to the version it reads).
bool hasPlenaraSignature(std::string_view bytes);

}  // namespace formats
