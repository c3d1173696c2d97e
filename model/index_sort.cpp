#include "model/index_sort.h"

#include "platform/win32_files.h"

#include <array>
#include <cstring>

bool sortByKeys(const uint32_t* keys, size_t words, size_t count, std::vector<uint32_t>& order,
                std::vector<uint32_t>& scratch)
{
    order.resize(count);
    for (size_t r = 0; r < count; ++r) {
        order[r] = static_cast<uint32_t>(r);
    }
    scratch.resize(count);
    std::array<size_t, 256> start{};
    // Least significant first: the last word's low byte, up to the first word's high byte. Each
    // pass is stable, so the order of the passes before it holds within equal bytes.
    for (size_t w = words; w-- > 0;) {
        for (int shift = 0; shift < 32; shift += 8) {
            if (kx::terminationRequestedIn("linking")) {
                order.clear();
                return false;
            }
            start.fill(0);
            for (size_t r = 0; r < count; ++r) {
                ++start[(keys[order[r] * words + w] >> shift) & 0xFF];
            }
            // A byte that every key shares orders nothing.
            if (count == 0 || start[(keys[order[0] * words + w] >> shift) & 0xFF] == count) {
                continue;
            }
            size_t sum = 0;
            for (size_t& s : start) {
                const size_t n = s;
                s = sum;
                sum += n;
            }
            for (size_t r = 0; r < count; ++r) {
                const uint32_t record = order[r];
                scratch[start[(keys[record * words + w] >> shift) & 0xFF]++] = record;
            }
            order.swap(scratch);
        }
    }
    return true;
}

uint32_t coordinateKey(float value)
{
    if (value == 0.0f) {
        return 0;
    }
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
