// Screen capture through GDI into a top-down 32-bit DIB, written as an 8-bit
// RGB PNG with zlib.
#include "tests/ui/screenshot.h"

#include <stdio.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Writes big-endian, as PNG requires: 13 becomes the bytes 00 00 00 0D.
void PutU32(std::string &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts only the data, while the CRC covers the four-byte chunk type together with the
// data.
void PutChunk(std::string &out, const char *kind, const std::string &data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(kind, 4) + data;
  out += body;
  PutU32(out, crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size())));
}

}  // namespace

bool SaveScreenArea(const RECT &area, const std::wstring &path) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // An empty or inverted rectangle fails before any GDI object is created.
  if (width <= 0 || height <= 0) return false;

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so its first row is the top of the screen area,
  // which is also PNG's row order.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void *bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (dib) {
    HGDIOBJ old = SelectObject(memory, dib);
    copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != 0;
    // Makes sure the blit has finished before the pixel memory is read directly.
    GdiFlush();
    SelectObject(memory, old);
  }
  std::string raw;
  if (copied) {
    const unsigned char *pixels = static_cast<const unsigned char *>(bits);
    // Each row is one filter byte (0, no filter) followed by 3 bytes per pixel: a width of 100
    // gives 301 bytes per row.
    raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
      raw.push_back(0);
      for (int x = 0; x < width; ++x) {
        const unsigned char *bgra = pixels + (static_cast<size_t>(y) * width + x) * 4;
        // The DIB stores pixels as blue, green, red, alpha; they are reordered to RGB and alpha is
        // dropped.
        raw.push_back(static_cast<char>(bgra[2]));
        raw.push_back(static_cast<char>(bgra[1]));
        raw.push_back(static_cast<char>(bgra[0]));
      }
    }
  }
  // The GDI objects are released whether or not the copy worked.
  if (dib) DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!copied) return false;

  // compressBound gives the worst-case size. compress2 then sets packedLength to the real length,
  // which is what the IDAT chunk uses.
  uLongf packedLength = compressBound(static_cast<uLong>(raw.size()));
  std::vector<Bytef> packed(packedLength);
  if (compress2(packed.data(), &packedLength, reinterpret_cast<const Bytef *>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK)
    return false;

  std::string header;
  PutU32(header, static_cast<uint32_t>(width));
  PutU32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", std::string(reinterpret_cast<const char *>(packed.data()), packedLength));
  PutChunk(png, "IEND", std::string());

  FILE *file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose is checked as well, because errors in buffered writes can first show up when the file
  // is closed.
  return fclose(file) == 0 && written;
}
