#pragma once
// Looking widgets up in the settings window's layout: each name of a path is found anywhere
// below the previous one (breadth first), so rows may sit in containers of their own.
#include <memory>
#include <string>
#include <vector>

namespace ovu {
class Widget;
}

namespace printing {

ovu::Widget* findDescendant(ovu::Widget* root, const std::string& name);
ovu::Widget* findPath(ovu::Widget* root, const std::vector<const char*>& path);
// The parent's shared reference to a widget.
std::shared_ptr<ovu::Widget> sharedOf(ovu::Widget* w);

}  // namespace printing
