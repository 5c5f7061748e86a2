// The comparison the reading targets share: the input written to a file, read
// once with the reader's usual buffer and once with a small buffer chosen from
// the input's size, and the two digests of what was read compared. A
// difference aborts, printing both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace readings {

// read_all(0) reads with the usual buffer, read_all(n) with an n-byte one.
inline int compare(const uint8_t* data, size_t size, const std::string& path,
                   std::string (*read_all)(size_t)) {
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) abort();
    if (size) fwrite(data, 1, size, out);
    fclose(out);

    std::string normal = read_all(0);
    std::string small = read_all(1 + size % 7);
    if (normal != small) {
        fprintf(stderr, "readings differ:\n--- normal buffer\n%s\n--- small buffer\n%s\n", normal.c_str(),
                small.c_str());
        abort();
    }
    return 0;
}

} // namespace readings
