// The owner of one 2D texture, created by the D3DX loaders from a file on disk or from an Image.
// The destructor and the moves are inline, so that records holding arrays of holders need not
// link the image code.
#pragma once

#include "platform/d3d8.h"

#include <cstdint>
#include <utility>

class Image;

class TextureHolder {
public:
    TextureHolder() = default;
    TextureHolder(const TextureHolder&) = delete;
    TextureHolder& operator=(const TextureHolder&) = delete;
    TextureHolder(TextureHolder&& other) noexcept : texture(std::exchange(other.texture, nullptr)) {}
    TextureHolder& operator=(TextureHolder&& other) noexcept
    {
        if (this != &other) {
            release();
            texture = std::exchange(other.texture, nullptr);
        }
        return *this;
    }
    virtual ~TextureHolder() { release(); }

    // Loads the file (size from the file, `mipLevels` 0 = a full box-filtered chain, no colour
    // key) into `texture`, releasing the old one first; on failure shows a box with the path
    // (caption "Nenájdený súbor") and leaves `texture` null.
    bool createFromFile(const char* path, UINT mipLevels, D3DFORMAT format);
    // The same without the box.
    bool createFromFileQuietly(const char* path, UINT mipLevels, D3DFORMAT format);
    // Creates the texture from a 3-byte picture through its in-memory bitmap, releasing the old
    // one first; a picture without pixels or with another number of bytes per pixel leaves the
    // holder as it was, a failure of the loader leaves `texture` null.
    bool createFromImage(const Image& image, UINT mipLevels, D3DFORMAT format);
    // The same for a picture no longer needed: its pixels are dropped once the bitmap is made, so
    // that a large picture is not held three times over while the texture is built.
    bool createFromImage(Image&& image, UINT mipLevels, D3DFORMAT format);

    // What the texture holds: four bytes a texel over all its levels; 0 without a texture.
    std::uint64_t bytes() const;

    // Releases the texture, if any.
    void release()
    {
        if (texture != nullptr) {
            texture->Release();
            texture = nullptr;
        }
    }

    IDirect3DTexture8* texture = nullptr;
};
