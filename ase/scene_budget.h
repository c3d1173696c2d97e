// What one scene may cost: the memory of its textures, normal maps and height textures and of its
// geometry (the arrays a reader makes and what the model derives from them), taken together. A
// reader charges an array before it makes it, the model charges a texture once it exists; the
// first charge that does not fit refuses the scene, which then fails as a damaged file does.
//
// The total is far above what the stock scenes need (the room about 8 MB, the box about 3 MB): it
// holds the largest model the readers take (two million triangles, some 900 MB with its buffers
// and volumes) or a dozen textures of the largest size (4096 x 4096, 85 MB each with their mip
// chains).
#pragma once

#include <cstdint>
#include <limits>

class SceneBudget {
public:
    static constexpr std::uint64_t totalBytes = std::uint64_t{1} << 30;

    // Takes `bytes` from what is left: false, and from then on refused(), when they do not fit.
    bool charge(std::uint64_t bytes)
    {
        if (overrun || bytes > totalBytes - spent) {
            overrun = true;
            return false;
        }
        spent += bytes;
        return true;
    }
    // `count` entries of `entryBytes` each, without overflow.
    bool chargeArray(std::uint64_t count, std::uint64_t entryBytes)
    {
        if (entryBytes != 0 && count > std::numeric_limits<std::uint64_t>::max() / entryBytes) {
            overrun = true;
            return false;
        }
        return charge(count * entryBytes);
    }
    // Back to nothing spent, for the next scene.
    void reset()
    {
        spent = 0;
        overrun = false;
    }

    std::uint64_t used() const { return spent; }
    // A charge did not fit: the scene is refused.
    bool refused() const { return overrun; }

private:
    std::uint64_t spent = 0;
    bool overrun = false;
};
