// Draws the plug-in's icons as 32x32, 32-bit .ico files: the three filter icons
// (grey scale, emboss, find edges) and a coloured badge for every other group.
//
// Usage: make_icons OUT_DIR ID...
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 32;

struct Rgba {
  uint8_t r, g, b, a;
};
using Canvas = std::vector<Rgba>;  // top-down rows

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// The scene the filter icons share: a sun over hills, so each filter's effect shows.
Rgba Scene(int x, int y) {
  const double dx = x - 21.0, dy = y - 10.0;
  if (dx * dx + dy * dy < 30.0) return {250, 200, 40, 255};
  const double hill = 20.0 + 4.0 * std::sin(x / 5.0);
  if (y > hill) return {40, uint8_t(150 - y * 2), 60, 255};
  return {90, 150, uint8_t(200 + y), 255};
}

uint8_t Grey(const Rgba& c) { return uint8_t((306 * c.r + 601 * c.g + 117 * c.b) >> 10); }

Canvas Draw(int id) {
  Canvas c(kSize * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      Rgba p = Scene(x, y);
      if (id == 2) {  // grey scale: left half grey, right half colour
        const uint8_t g = Grey(p);
        if (x < 16) p = {g, g, g, 255};
      } else if (id == 3) {  // emboss: difference of diagonal neighbours around mid grey
        const int v = 127 + Grey(Scene(x - 1, y + 1)) - Grey(Scene(x + 1, y - 1));
        const uint8_t g = uint8_t(std::clamp(v, 0, 255));
        p = {g, g, g, 255};
      } else if (id == 4) {  // find edges: dark outlines on white
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += (i == 0 && j == 0 ? 8 : -1) * Grey(Scene(x + i, y + j));
        const uint8_t g = uint8_t(std::clamp(255 - std::abs(sum) * 3, 0, 255));
        p = {g, g, g, 255};
      } else {  // a format badge: rounded square in a colour derived from the id
        const bool inside = x >= 3 && x <= 28 && y >= 3 && y <= 28 &&
                            !((x < 6 || x > 25) && (y < 6 || y > 25));
        const uint8_t r = uint8_t(60 + (id * 53) % 180), g = uint8_t(60 + (id * 97) % 180),
                      b = uint8_t(60 + (id * 31) % 180);
        const bool stripe = y >= 12 && y <= 19 && x >= 7 && x <= 24;
        p = inside ? (stripe ? Rgba{255, 255, 255, 255} : Rgba{r, g, b, 255}) : Rgba{0, 0, 0, 0};
      }
      c[size_t(y) * kSize + size_t(x)] = p;
    }
  }
  return c;
}

std::vector<uint8_t> EncodeIco(const Canvas& c) {
  std::vector<uint8_t> dib;
  Put32(dib, 40);
  Put32(dib, kSize);
  Put32(dib, kSize * 2);  // colour rows + mask rows
  Put16(dib, 1);
  Put16(dib, 32);
  for (int i = 0; i < 6; ++i) Put32(dib, 0);
  for (int y = kSize - 1; y >= 0; --y) {  // bottom-up
    for (int x = 0; x < kSize; ++x) {
      const Rgba& p = c[size_t(y) * kSize + size_t(x)];
      dib.insert(dib.end(), {p.b, p.g, p.r, p.a});
    }
  }
  for (int y = 0; y < kSize; ++y) Put32(dib, 0);  // AND mask: alpha decides
  std::vector<uint8_t> ico;
  Put16(ico, 0);
  Put16(ico, 1);
  Put16(ico, 1);
  ico.insert(ico.end(), {kSize, kSize, 0, 0});
  Put16(ico, 1);
  Put16(ico, 32);
  Put32(ico, uint32_t(dib.size()));
  Put32(ico, 22);
  ico.insert(ico.end(), dib.begin(), dib.end());
  return ico;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icons OUT_DIR ID...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int id = std::stoi(argv[i]);
    const auto bytes = EncodeIco(Draw(id));
    std::ofstream out(std::string(argv[1]) + "/" + argv[i] + ".ico", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
