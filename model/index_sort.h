// Stable orderings of records by unsigned keys in time linear in the records, whatever the keys
// are: least significant byte first, one counting pass per byte. The grouping steps of model
// building (edges for face linking, equal positions for the volumes) go through it, so that no
// choice of indices or coordinates can slow them down the way keys chosen to collide crowd a
// hash table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// `order` becomes the record indices 0 .. count - 1 sorted by their keys, ties in index order.
// Record r has `words` keys at keys[r * words], the first the most significant. False (order
// empty) when the process is asked to end, which every pass looks at.
bool sortByKeys(const uint32_t* keys, size_t words, size_t count, std::vector<uint32_t>& order,
                std::vector<uint32_t>& scratch);

// The bits of a coordinate as a key under which equal values are equal keys (-0 is 0).
uint32_t coordinateKey(float value);
