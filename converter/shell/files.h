// Whole-file reads and safe whole-file writes for the converter's own files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::converter {

// The file's bytes, or nullopt when it cannot be opened.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);
// Writes through a temporary file beside |path| renamed into place, so a
// failed write leaves the old file untouched.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
void RemoveFile(const std::string& path); // failures ignored

} // namespace vt::converter
