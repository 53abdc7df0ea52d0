/*
 * Finds a module only next to the running executable, or in its ../lib folder, and resolves one
 * named symbol from it with dlopen and dlsym. LoadModuleEntry relies on ProgramModulePath, so a
 * module found anywhere else is never opened.
 */
#include "modules.h"

#include "platform/folders.h"

#include <filesystem>

#include <dlfcn.h>

namespace vt::converter {

namespace fs = std::filesystem;

std::string ProgramModulePath(const std::string& name)
{
    const std::string exeFolder = platform::ExecutableFolder();
    if (exeFolder.empty())
        return {};
    // The folder beside the executable is checked first and the first regular file wins; an error
    // from is_regular_file counts as not found.
    for (const fs::path& candidate : {fs::path(exeFolder) / name, fs::path(exeFolder) / ".." / "lib" / "velotrope" / name}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate.lexically_normal().string();
    }
    return {};
}

void* LoadModuleEntry(const std::string& name, const char* entry, std::string& error)
{
    const std::string path = ProgramModulePath(name);
    if (path.empty()) {
        error = name + " was not found beside the program";
        return nullptr;
    }
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = ::dlerror();
        error = reason ? reason : path + " could not be loaded";
        return nullptr;
    }
    ::dlerror();
    // dlerror is cleared first, so a message read after a failed dlsym belongs to this lookup.
    void* symbol = ::dlsym(module, entry);
    if (!symbol) {
        const char* reason = ::dlerror();
        error = reason ? reason : path + " has no " + entry;
        return nullptr;
    }
    return symbol;
}

} // namespace vt::converter
