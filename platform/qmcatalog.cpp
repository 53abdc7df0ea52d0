/*
 * Reads a compiled translation catalogue into memory and answers lookups from it without Qt. Load
 * checks the leading bytes, walks the tagged blocks and records where the hash block and the
 * message block lie. Find hashes the source text and comment, binary-searches the sorted hash
 * entries and walks each candidate message's tagged fields to check source, context and comment.
 * Translate retries with an empty comment and then falls back to the source; UiLanguages,
 * TranslationsFolderPath and LoadCatalog choose which file to load.
 */
#include "qmcatalog.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vt::platform {

namespace {

namespace fs = std::filesystem;

// The file must begin with these sixteen bytes; Load rejects anything else.
constexpr uint8_t kMagic[16] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                                0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};
// Block tags of the file and tags of the fields of one message.
constexpr uint8_t kBlockHashes = 0x42, kBlockMessages = 0x69;
constexpr uint8_t kTagEnd = 1, kTagTranslation = 3, kTagObsolete1 = 5, kTagSourceText = 6, kTagContext = 7,
                  kTagComment = 8;

// Numbers in the file are big-endian: the bytes 00 00 01 2c read as 300.
uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The ELF hash over the UTF-8 bytes of the source text followed by the
// comment; 0 becomes 1.
void HashContinue(const char* text, uint32_t& h)
{
    // Each byte is shifted in. The top four bits are folded back into bits 4 to 7 and then
    // cleared, so h stays below 2^28 and the hash can carry on over a second string.
    for (const unsigned char* k = reinterpret_cast<const unsigned char*>(text); *k; ++k) {
        h = (h << 4) + *k;
        const uint32_t g = h & 0xf0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
}

bool Matches(const uint8_t* p, uint32_t length, const char* text)
{
    return std::strlen(text) == length && std::memcmp(p, text, length) == 0;
}

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | c >> 6);
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3f));
        out += char(0x80 | (c >> 6 & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

std::string Utf16BeToUtf8(const uint8_t* p, uint32_t bytes)
{
    std::string out;
    // Two bytes make one unit, and an odd trailing byte is dropped. A high surrogate followed by a
    // low one is combined: D83D DE00 gives 0x1F600. An unpaired surrogate is written as a
    // three-byte sequence.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        uint32_t c = uint32_t(p[i]) << 8 | p[i + 1];
        if (c >= 0xd800 && c < 0xdc00 && i + 3 < bytes) {
            const uint32_t low = uint32_t(p[i + 2]) << 8 | p[i + 3];
            if (low >= 0xdc00 && low < 0xe000) {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace

bool QmCatalog::Load(const std::string& path)
{
    *this = QmCatalog{};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < sizeof kMagic || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return false;
    size_t hashes = 0, hashesLength = 0, messages = 0, messagesLength = 0;
    // Each block is a one-byte tag, a four-byte length and that many bytes. A length past the end
    // rejects the file, and blocks with other tags are skipped.
    for (size_t at = sizeof kMagic; data.size() - at >= 5;) {
        const uint8_t tag = data[at];
        const uint32_t length = Read32(&data[at + 1]);
        at += 5;
        if (data.size() - at < length)
            return false;
        if (tag == kBlockHashes) {
            hashes = at;
            hashesLength = length;
        } else if (tag == kBlockMessages) {
            messages = at;
            messagesLength = length;
        }
        at += length;
    }
    if (!messagesLength || hashesLength < 8)
        return false;
    data_ = std::move(data);
    hashes_ = hashes;
    // Hash entries are eight bytes, a hash and then a message offset; a partial last entry is
    // ignored, so a 20-byte block gives two entries.
    hashesLength_ = hashesLength & ~size_t(7);
    messages_ = messages;
    messagesLength_ = messagesLength;
    loaded_ = true;
    return true;
}

bool QmCatalog::Find(const char* context, const char* source, const char* comment, std::string& out) const
{
    uint32_t h = 0;
    HashContinue(source, h);
    HashContinue(comment, h);
    if (!h)
        h = 1;
    // The hash table is sorted by hash: find the first entry of |h|.
    const uint8_t* table = &data_[hashes_];
    // A lower-bound search: low ends at the first entry whose hash is not below h. Several
    // messages can share a hash, so the loop below tries each one in turn.
    size_t low = 0, high = hashesLength_ / 8;
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (Read32(table + mid * 8) < h)
            low = mid + 1;
        else
            high = mid;
    }
    const uint8_t* messages = &data_[messages_];
    for (size_t i = low; i < hashesLength_ / 8 && Read32(table + i * 8) == h; ++i) {
        const uint32_t offset = Read32(table + i * 8 + 4);
        if (offset >= messagesLength_)
            continue;
        const uint8_t* m = messages + offset;
        const uint8_t* end = messages + messagesLength_;
        const uint8_t* translation = nullptr;
        uint32_t translationLength = 0;
        bool match = true, done = false;
        while (match && !done) {
            // Reaching the end of the message block ends the message as if an end tag had been
            // read.
            const uint8_t tag = m < end ? *m++ : kTagEnd;
            if (tag == kTagEnd) {
                done = true;
                continue;
            }
            if (tag == kTagObsolete1) {
                m += 4;
                continue;
            }
            if (tag != kTagTranslation && tag != kTagSourceText && tag != kTagContext && tag != kTagComment) {
                match = false;
                continue;
            }
            if (end - m < 4) {
                match = false;
                continue;
            }
            const uint32_t length = Read32(m);
            m += 4;
            // A length of all ones marks a translation with no text and no bytes to skip.
            if (tag == kTagTranslation && length == 0xffffffffu)
                continue;
            if (uint32_t(end - m) < length) {
                match = false;
                continue;
            }
            if (tag == kTagTranslation) {
                // Plural forms follow the first; the first is the one wanted.
                if (!translation && !(length & 1)) {
                    translation = m;
                    translationLength = length;
                }
            } else if (tag == kTagSourceText) {
                match = Matches(m, length, source);
            } else if (tag == kTagContext) {
                match = Matches(m, length, context);
            } else if (tag == kTagComment) {
                // An empty stored comment, or one starting with a NUL byte, matches any comment
                // asked for.
                match = length == 0 || *m == 0 || Matches(m, length, comment);
            }
            m += length;
        }
        // A message without a usable translation does not count as found, so the next entry with
        // the same hash is tried.
        if (match && translation) {
            out = Utf16BeToUtf8(translation, translationLength);
            return true;
        }
    }
    return false;
}

std::string QmCatalog::Translate(const char* context, const char* source, const char* comment) const
{
    std::string out;
    if (loaded_) {
        if (Find(context, source, comment, out))
            return out;
        // A message stored without a comment still answers a call that gives one.
        if (*comment && Find(context, source, "", out))
            return out;
    }
    return source;
}

std::vector<std::string> UiLanguages()
{
    auto value = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    std::vector<std::string> names;
    std::string list = value("LANGUAGE");
    if (list.empty()) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            list = value(name);
            if (!list.empty())
                break;
        }
    }
    std::vector<std::string> out;
    size_t start = 0;
    // The <= also visits the piece after a trailing colon, and empty pieces are skipped.
    // "de_DE.UTF-8@euro:fr" gives de_DE, de, fr.
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos)
            colon = list.size();
        std::string name = list.substr(start, colon - start);
        start = colon + 1;
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty())
            continue;
        // Languages listed after C or POSIX are not offered.
        if (name == "C" || name == "POSIX")
            break;
        out.push_back(name);
        const size_t underscore = name.find_first_of("_-");
        if (underscore != std::string::npos)
            out.push_back(name.substr(0, underscore));
    }
    return out;
}

std::string TranslationsFolderPath(const std::string& exeFolder)
{
    std::error_code ec;
    // For /usr/bin this is /usr/share/velotrope/translations; otherwise a build with its
    // executable in /b/bin gives /b/translations.
    const fs::path installed = fs::path(exeFolder) / ".." / "share" / "velotrope" / "translations";
    if (fs::is_directory(installed, ec))
        return installed.lexically_normal().string();
    return (fs::path(exeFolder) / ".." / "translations").lexically_normal().string();
}

bool LoadCatalog(QmCatalog& catalog, const std::string& folder, const std::string& domain,
                 const std::vector<std::string>& languages)
{
    for (const std::string& language : languages) {
        // English is the source language: nothing to load, and no later
        // language is wanted more.
        if (language == "en" || language.rfind("en_", 0) == 0)
            return false;
        // A failed Load leaves the catalogue empty before the next language is tried; {"de_DE",
        // "de", "en"} tries de_DE, then de, then stops at en.
        if (catalog.Load((fs::path(folder) / (domain + "_" + language + ".qm")).string()))
            return true;
    }
    return false;
}

} // namespace vt::platform
