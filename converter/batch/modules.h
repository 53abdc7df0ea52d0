// Parts of the program that live in modules loaded when needed: the window,
// the extended formats and the metafile painter. A module is looked up only
// from the executable's own location (beside it, as in the build tree, then
// in <prefix>/lib/velotrope seen from <prefix>/bin), never from the current
// folder or the environment.
#pragma once

#include <string>

namespace vt::converter {

// Where |name| lies, or empty when it is in neither place.
std::string ProgramModulePath(const std::string& name);

// Loads the module |name| and returns its symbol |entry|; null with the
// reason in |error| when the module or the symbol is missing. A module stays
// loaded until the program ends.
void* LoadModuleEntry(const std::string& name, const char* entry, std::string& error);

} // namespace vt::converter
