// The file writers of picture.h. All multi-byte fields are little-endian.
#include "tools/picture.h"

#include <cstdio>
#include <jpeglib.h>

namespace {

// The bitmap and Targa writers build the complete file in a byte vector with these helpers and
// hand it to writeAll in one go; only the JPEG writer streams straight to disk. Appending the low
// byte first keeps the fields little-endian on a host of either byte order.
void put16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

// Low half first, so 2835 (0x0B13) is stored as 13 0B 00 00.
void put32(std::vector<uint8_t>& out, unsigned v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The file is closed even after a short write, and a failing close also counts as failure, because
// buffered bytes may reach the disk only then.
bool writeAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// `rowBytes` must be the padded row length the caller really appends, since both size fields are
// computed from it. The height is written as a positive number, which in a bitmap means bottom row
// first, so callers loop from the last row up.
void bitmapHeaders(std::vector<uint8_t>& out, const Picture& p, int bits, int paletteEntries, size_t rowBytes)
{
    // 14 bytes of file header plus 40 of info header, then four per palette entry: 54 for 24-bit
    // pictures, 54 + 256 * 4 = 1078 for 8-bit ones.
    const unsigned pixelOffset = 54 + unsigned(paletteEntries) * 4;
    const unsigned imageBytes = unsigned(rowBytes * p.height);
    out.push_back('B');
    out.push_back('M');
    put32(out, pixelOffset + imageBytes);
    put32(out, 0);
    put32(out, pixelOffset);
    put32(out, 40);
    put32(out, unsigned(p.width));
    put32(out, unsigned(p.height));
    put16(out, 1);
    put16(out, unsigned(bits));
    put32(out, 0);  // uncompressed
    put32(out, imageBytes);
    put32(out, 2835);  // 72 dots per inch
    put32(out, 2835);
    put32(out, unsigned(paletteEntries));
    put32(out, 0);
}

// The blue, green, red bytes of pixel (x, y).
void bgr(const Picture& p, int x, int y, uint8_t out[3])
{
    const uint8_t* s = p.at(x, y);
    if (p.channels == 1) {
        out[0] = out[1] = out[2] = s[0];
    } else {
        out[0] = s[2];
        out[1] = s[1];
        out[2] = s[0];
    }
}

}  // namespace

bool writeBmp24(const std::string& path, const Picture& p)
{
    // Rounds up to a multiple of four: 5 pixels take 15 bytes and are stored in 16.
    const size_t rowBytes = (size_t(p.width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> out;
    bitmapHeaders(out, p, 24, 0, rowBytes);
    for (int y = p.height - 1; y >= 0; --y) {
        size_t start = out.size();
        for (int x = 0; x < p.width; ++x) {
            uint8_t b[3];
            bgr(p, x, y, b);
            out.insert(out.end(), b, b + 3);
        }
        out.resize(start + rowBytes, 0);
    }
    return writeAll(path, out);
}

bool writeBmp8Grey(const std::string& path, const Picture& p)
{
    // Rejected before anything is opened, so an existing file at `path` stays untouched.
    if (p.channels != 1) {
        return false;
    }
    const size_t rowBytes = (size_t(p.width) + 3) / 4 * 4;
    std::vector<uint8_t> out;
    bitmapHeaders(out, p, 8, 256, rowBytes);
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t entry[4] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
        out.insert(out.end(), entry, entry + 4);
    }
    for (int y = p.height - 1; y >= 0; --y) {
        size_t start = out.size();
        // With one channel a row is `width` consecutive bytes, so it can be copied whole.
        out.insert(out.end(), p.at(0, y), p.at(0, y) + p.width);
        out.resize(start + rowBytes, 0);
    }
    return writeAll(path, out);
}

bool writeTga24(const std::string& path, const Picture& p, bool runLength)
{
    std::vector<uint8_t> out = {0, 0, uint8_t(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(out, unsigned(p.width));
    put16(out, unsigned(p.height));
    out.push_back(24);
    out.push_back(0x20);  // first stored row is the top row
    for (int y = 0; y < p.height; ++y) {
        if (!runLength) {
            for (int x = 0; x < p.width; ++x) {
                uint8_t b[3];
                bgr(p, x, y, b);
                out.insert(out.end(), b, b + 3);
            }
            continue;
        }
        // Runs of two or more equal pixels become run packets; everything between them goes
        // into raw packets. Both kinds hold at most 128 pixels.
        int x = 0;
        // Each pass emits one packet and moves x past it. A row A A B C C becomes 0x81 A, 0x00 B,
        // 0x81 C.
        while (x < p.width) {
            uint8_t first[3];
            bgr(p, x, y, first);
            int run = 1;
            while (x + run < p.width && run < 128) {
                uint8_t next[3];
                bgr(p, x + run, y, next);
                if (next[0] != first[0] || next[1] != first[1] || next[2] != first[2]) {
                    break;
                }
                ++run;
            }
            if (run >= 2) {
                // The top bit marks a run and the low seven bits hold the count less one, so 128
                // pixels give 0xFF.
                out.push_back(uint8_t(0x80 | (run - 1)));
                out.insert(out.end(), first, first + 3);
                x += run;
                continue;
            }
            // Pixel x has no equal right-hand neighbour here, so it can go into the raw packet
            // unchecked.
            int raw = 1;
            while (x + raw < p.width && raw < 128) {
                uint8_t a[3], b[3];
                bgr(p, x + raw, y, a);
                if (x + raw + 1 < p.width) {
                    bgr(p, x + raw + 1, y, b);
                    // Stops in front of an equal pair, leaving both pixels for the next pass to
                    // pack as a run.
                    if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) {
                        break;
                    }
                }
                ++raw;
            }
            out.push_back(uint8_t(raw - 1));
            for (int i = 0; i < raw; ++i) {
                uint8_t b[3];
                bgr(p, x + i, y, b);
                out.insert(out.end(), b, b + 3);
            }
            x += raw;
        }
    }
    return writeAll(path, out);
}

bool writeJpeg(const std::string& path, const Picture& p, int quality)
{
    if (p.channels != 1 && p.channels != 3) {
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(p.width);
    info.image_height = JDIMENSION(p.height);
    info.input_components = p.channels;
    info.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Derives the file's colour space from in_color_space, so that is set first; quality and
    // optimize_coding come afterwards because this call would reset them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(p.at(0, int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the remaining compressed data into `file`, so it must come before fclose; libjpeg
    // does not close the stream.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}
