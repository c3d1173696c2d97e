// A 2 x 2 24-bit bitmap file, bottom-up rows padded to four bytes: the smallest picture the
// texture loaders read by its content. `byte(i)` gives pixel-data byte i of 16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test {

template <typename Byte>
std::vector<uint8_t> tinyBitmap(Byte byte)
{
    std::vector<uint8_t> file(54 + 16, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            file[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    file[26] = 1;
    file[28] = 24;
    put32(34, 16);
    for (int i = 0; i < 16; ++i) {
        file[54 + i] = static_cast<uint8_t>(byte(i));
    }
    return file;
}

}  // namespace test
