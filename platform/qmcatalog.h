// Translations without Qt: a reader of the compiled message catalogues
// (.qm) that Qt Linguist's lrelease writes, for the parts of a program that
// must answer before, or without, loading Qt (velotrope --help, --batch).
// The lookup follows Qt's own: a message is found by the hash of its source
// text and comment and must match the context the catalogue stores with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::platform {

class QmCatalog {
public:
    // Reads |path|; false (and an empty catalogue) when it is missing or is
    // not a message catalogue.
    bool Load(const std::string& path);
    bool Empty() const { return !loaded_; }
    // The translation of |source| in |context| as UTF-8, or |source| when
    // the catalogue has none.
    std::string Translate(const char* context, const char* source, const char* comment = "") const;

private:
    bool Find(const char* context, const char* source, const char* comment, std::string& out) const;

    std::vector<uint8_t> data_;
    size_t hashes_ = 0, hashesLength_ = 0;
    size_t messages_ = 0, messagesLength_ = 0;
    bool loaded_ = false;
};

// The languages the user asked for, most wanted first, as Qt reads them:
// LANGUAGE (a colon-separated list), else the first of LC_ALL, LC_MESSAGES
// and LANG. Each "de_DE.UTF-8@euro" gives "de_DE" and then "de"; "C" and
// "POSIX" end the list (no translation).
std::vector<std::string> UiLanguages();

// The folder of a program's catalogues: share/velotrope/translations beside
// an installed program, else "translations" at the top of the build tree.
std::string TranslationsFolderPath(const std::string& exeFolder);

// Loads "<domain>_<language>.qm" from |folder| for the first of |languages|
// that has one; false when none does (English, the source language, stays).
bool LoadCatalog(QmCatalog& catalog, const std::string& folder, const std::string& domain,
                 const std::vector<std::string>& languages);

} // namespace vt::platform
