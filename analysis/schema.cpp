// The documented extension tags of the file being checked (see schema.h).
#include "analysis/schema.h"

#include <map>
#include <string>

namespace {

std::map<std::string, std::string> mapUris;  // tag -> URIs as the report shows them

// The next word of lpText from *pnAt (blanks skipped), or "" at the end.
std::string next_word(const char* lpText, size_t* pnAt)
{
    size_t i = *pnAt;
    while (lpText[i] == ' ') ++i;
    size_t nStart = i;
    while (lpText[i] != '\0' && lpText[i] != ' ') ++i;
    *pnAt = i;
    std::string s(lpText + nStart, i - nStart);
    if (s.size() > SCHEMA_TEXT_MAX) s.resize(SCHEMA_TEXT_MAX);
    return s;
}

} // namespace

int16_t store_schema_tag(NODE* ndData, NODE*)
{
    const char* lpValue = ndData ? ged_get_value(ndData) : nullptr;
    if (!lpValue) return 0;
    size_t nAt = 0;
    std::string tag = next_word(lpValue, &nAt);
    std::string uri = next_word(lpValue, &nAt);
    if (tag.empty() || uri.empty()) return 0;
    auto it = mapUris.find(tag);
    if (it == mapUris.end()) {
        if (mapUris.size() < SCHEMA_MAX_TAGS) mapUris.emplace(tag, uri);
        return 0;
    }
    // Another URI for a tag already documented: kept beside the first.
    std::string& uris = it->second;
    size_t nFrom = 0;
    while (nFrom <= uris.size()) {
        size_t nEnd = uris.find(", ", nFrom);
        if (nEnd == std::string::npos) nEnd = uris.size();
        if (uris.compare(nFrom, nEnd - nFrom, uri) == 0) return 0;
        nFrom = nEnd + 2;
    }
    if (uris.size() + 2 + uri.size() < SCHEMA_URIS_TEXT) uris += ", " + uri;
    return 0;
}

void schema_forget(void) { mapUris.clear(); }

const char* schema_uris(const char* lpTag)
{
    if (!lpTag) return nullptr;
    auto it = mapUris.find(lpTag);
    return it == mapUris.end() ? nullptr : it->second.c_str();
}
