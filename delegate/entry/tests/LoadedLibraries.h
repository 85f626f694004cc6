#pragma once
// Whether a shared library is mapped into the test process, by the start of
// its file name ("libOpenImageIO" matches every version of it).

#include <link.h>

#include <string_view>

namespace hdtavik_test {

inline bool IsLibraryLoaded(std::string_view fileNameStart)
{
    struct Search {
        std::string_view name;
        bool found = false;
    } search{fileNameStart};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::string_view const path = info->dlpi_name ? info->dlpi_name : "";
            size_t const slash = path.find_last_of('/');
            std::string_view const file = slash == std::string_view::npos ? path : path.substr(slash + 1);
            s->found = s->found || file.substr(0, s->name.size()) == s->name;
            return s->found ? 1 : 0;
        },
        &search);
    return search.found;
}

} // namespace hdtavik_test
