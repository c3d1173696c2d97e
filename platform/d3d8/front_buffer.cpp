// GetFrontBuffer and the test read-back: the screen as last presented, composed at the display
// mode's size from the desktop (read from the X11 root window where there is one, black
// elsewhere) and the window's last presented picture at its client area's place.
#include "platform/d3d8/device.h"
#include "platform/d3d8_testing.h"
#include "platform/gl/debug_output.h"

#include <SDL_syswm.h>

#if defined(KALVEX_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include <algorithm>
#include <cstring>

namespace kx::d3d {
namespace {

// Rows of a GL read (bottom first) into ARGB words top first.
void toArgbRows(const std::vector<BYTE>& rgba, int width, int height, std::vector<DWORD>* argb)
{
    // Row y of the result comes from GL row height - 1 - y: with height 4, output row 0 is read
    // from row 3. The bytes arrive as R, G, B, A and are packed as 0xAARRGGBB.
    argb->resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const BYTE* row = &rgba[static_cast<size_t>(height - 1 - y) * width * 4];
        for (int x = 0; x < width; ++x) {
            const BYTE* p = row + x * 4;
            (*argb)[static_cast<size_t>(y) * width + x] = (static_cast<DWORD>(p[3]) << 24) |
                                                           (static_cast<DWORD>(p[0]) << 16) |
                                                           (static_cast<DWORD>(p[1]) << 8) | p[2];
        }
    }
}

// The desktop behind everything, when the windowing system lets us read it.
bool readDesktop(SDL_Window* window, int width, int height, DWORD* out)
{
#if defined(KALVEX_HAVE_X11)
    SDL_SysWMinfo info;
    // SDL requires the version to be filled in before the call, so that it knows which layout of
    // the structure the caller was compiled with.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    // The display connection belongs to SDL and is borrowed here, so it is not closed on any path.
    Display* display = info.info.x11.display;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes)) {
        return false;
    }
    // XGetImage fails for a rectangle reaching outside the root window, so the size is clamped to
    // it. Pixels of `out` beyond the clamped size keep what the caller put there.
    const int w = std::min(width, attributes.width), h = std::min(height, attributes.height);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Dividing by the mask itself scales a channel to 0..255 without knowing its shift or
            // width: with a red mask of 0xF800, a full 0xF800 gives 255 and 0x8000 gives 131. The
            // max keeps a zero mask from dividing by zero.
            const DWORD r = static_cast<DWORD>((pixel & image->red_mask) * 255 / std::max(1ul, image->red_mask));
            const DWORD g = static_cast<DWORD>((pixel & image->green_mask) * 255 / std::max(1ul, image->green_mask));
            const DWORD b = static_cast<DWORD>((pixel & image->blue_mask) * 255 / std::max(1ul, image->blue_mask));
            // Rows of `out` are `width` apart, not `w`, because the image read may be narrower
            // than the screen.
            out[static_cast<size_t>(y) * width + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    XDestroyImage(image);
    return true;
#else
    (void)window, (void)width, (void)height, (void)out;
    return false;
#endif
}

}  // namespace

// Starts from a black screen, lays the desktop over it when windowed, then the last presented
// picture over that, and copies the result into the caller's surface. The surface must be A8R8G8B8
// and exactly the display mode's size.
HRESULT Device::GetFrontBuffer(IDirect3DSurface8* destination)
{
    D3DDISPLAYMODE mode{};
    D3DSURFACE_DESC desc{};
    if (destination == nullptr || FAILED(GetDisplayMode(&mode)) || FAILED(destination->GetDesc(&desc)) ||
        desc.Format != D3DFMT_A8R8G8B8 || desc.Width != mode.Width || desc.Height != mode.Height) {
        return D3DERR_INVALIDCALL;
    }
    flushBatch();
    auto* surface = static_cast<ImageSurface*>(destination);
    const int width = static_cast<int>(mode.Width), height = static_cast<int>(mode.Height);
    // Drawing into the window, the presented picture is there until the next frame draws into it
    // or the window system takes it; after that there is no copy to read.
    if (direct_ && presentedOnce_ &&
        (clearedSincePresent_ || glDraws_ != drawsAtPresent_ || !kx::gl::windowPictureReadable())) {
        return D3DERR_NOTAVAILABLE;
    }
    std::vector<DWORD> screen(static_cast<size_t>(width) * height, 0xFF000000u);
    // The result of readDesktop is ignored on purpose: when it fails, the black fill stays as the
    // background.
    if (parameters_.Windowed) {
        readDesktop(window_, width, height, screen.data());
    }
    if (presentedOnce_) {
        std::vector<BYTE> rgba(static_cast<size_t>(width_) * height_ * 4);
        // The picture not being drawn is the one last presented, hence 1 - drawn_; readBack reads
        // drawn_ instead. When drawing directly, the window's own framebuffer 0 holds it.
        gl_.bindReadFramebuffer(direct_ ? 0 : pictureOf(1 - drawn_));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // Later code expects the back buffer to be bound for reading, so the binding is put back
        // as soon as the pixels are here.
        gl_.bindReadFramebuffer(backFramebuffer());
        std::vector<DWORD> picture;
        toArgbRows(rgba, width_, height_, &picture);
        int left = 0, top = 0, clientWidth = width_, clientHeight = height_;
        if (parameters_.Windowed) {
            SDL_GetWindowPosition(window_, &left, &top);
            SDL_GetWindowSize(window_, &clientWidth, &clientHeight);
        } else if (width != width_ || height != height_) {
            // A display that kept another mode shows the picture fitted, as Present draws it.
            if (static_cast<long long>(width) * height_ <= static_cast<long long>(height) * width_) {
                // The display is no wider in proportion than the picture, so the width fills it. A
                // 640x480 picture on a 1280x1024 mode becomes 1280x960, with 32 black rows above
                // and below.
                clientWidth = width;
                clientHeight = static_cast<int>(static_cast<long long>(width) * height_ / width_);
            } else {
                // The display is wider in proportion, so the height fills it: 640x480 on 1920x1080
                // becomes 1440x1080 with left = 240.
                clientHeight = height;
                clientWidth = static_cast<int>(static_cast<long long>(height) * width_ / height_);
            }
            left = (width - clientWidth) / 2;
            top = (height - clientHeight) / 2;
        }
        // Nearest sampling scales the picture to the client area, as the present's blit did.
        for (int y = std::max(0, top); y < std::min(height, top + clientHeight); ++y) {
            // The loop bounds clip a window that hangs over a screen edge, while y - top still
            // counts from the client area's real top, so the visible part shows the right rows.
            // With 960 client rows for 480 picture rows, row 959 reads source row 479.
            const int sourceY = (y - top) * height_ / std::max(1, clientHeight);
            for (int x = std::max(0, left); x < std::min(width, left + clientWidth); ++x) {
                const int sourceX = (x - left) * width_ / std::max(1, clientWidth);
                // The picture's alpha is replaced by 255, so every pixel of the composed screen is
                // opaque.
                screen[static_cast<size_t>(y) * width + x] =
                    0xFF000000u | picture[static_cast<size_t>(sourceY) * width_ + sourceX];
            }
        }
    }
    // A plain copy works because the checks above made both sides the same size with four bytes a
    // pixel, and an ImageSurface keeps its rows without padding.
    std::memcpy(surface->texels(), screen.data(), screen.size() * 4);
    return D3D_OK;
}

// Reads the picture being drawn, not the one presented, into top-first arrays. A null pointer
// skips that part; asking for depth or stencil of a multisampled buffer fails before anything is
// flushed or written.
bool Device::readBack(std::vector<DWORD>* argb, std::vector<float>* depth, std::vector<BYTE>* stencil)
{
    // A multisampled back buffer is read through its resolve, which has colour only.
    if (samples_ > 0 && (depth != nullptr || stencil != nullptr)) {
        return false;
    }
    flushBatch();
    gl_.bindReadFramebuffer(pictureOf(drawn_));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const size_t count = static_cast<size_t>(width_) * height_;
    if (argb != nullptr) {
        std::vector<BYTE> rgba(count * 4);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        toArgbRows(rgba, width_, height_, argb);
    }
    if (depth != nullptr || stencil != nullptr) {
        // GL_UNSIGNED_INT_24_8 puts depth in the high 24 bits and stencil in the low 8: 0xFFFFFF80
        // gives depth 1.0 and stencil 128. The divisor used below, 16777215, is 2^24 - 1.
        std::vector<GLuint> packed(count);
        glReadPixels(0, 0, width_, height_, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, packed.data());
        if (depth != nullptr) {
            depth->resize(count);
        }
        if (stencil != nullptr) {
            stencil->resize(count);
        }
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                // The same vertical flip as in toArgbRows, so that depth and stencil line up with
                // the colours pixel for pixel.
                const GLuint value = packed[static_cast<size_t>(height_ - 1 - y) * width_ + x];
                const size_t at = static_cast<size_t>(y) * width_ + x;
                if (depth != nullptr) {
                    (*depth)[at] = static_cast<float>(value >> 8) / 16777215.0f;
                }
                if (stencil != nullptr) {
                    (*stencil)[at] = static_cast<BYTE>(value & 0xFF);
                }
            }
        }
    }
    gl_.bindReadFramebuffer(backFramebuffer());
    return true;
}

}  // namespace kx::d3d

bool kx::testing::readBackBuffer(IDirect3DDevice8* device, std::vector<DWORD>* argb, std::vector<float>* depth,
                                 std::vector<BYTE>* stencil)
{
    // The cast assumes that the device is this library's own Device; a null device gives false.
    return device != nullptr && static_cast<d3d::Device*>(device)->readBack(argb, depth, stencil);
}

int kx::testing::glErrorCount() { return gl::glErrorCounter(); }

long kx::testing::glDrawCount(IDirect3DDevice8* device)
{
    if (device == nullptr) {
        return -1;
    }
    auto* ours = static_cast<d3d::Device*>(device);
    // Draws still held in the batch have not reached GL, so they are sent first to be part of the
    // count.
    ours->flushBatch();
    return static_cast<long>(ours->glDraws());
}

bool kx::testing::restartAtLargestIndex(IDirect3DDevice8* device)
{
    return device != nullptr && static_cast<d3d::Device*>(device)->restartAtLargestIndex();
}
