// Build-time tool: draws the RGBA window icon (a rounded navy square with the word "Quor" in white
// and a glowing cyan caret at its right edge) and writes the 32 x 32 image as a C++ array; the same
// drawing, scaled by a whole number, gives the installer icons as PNG files.
//
//   draw_icon <out.cpp> [<size> <out.png>]...

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The drawing's own grid: every other size is a whole multiple of it, so that the letters and the
// caret stay on pixel edges.
constexpr int design_size = 32;

struct Rgba {
    double r, g, b, a;
};

/// A square image of `size` pixels drawn on the design grid scaled by `scale`.
struct Canvas {
    explicit Canvas(int size) : size(size), scale(size / design_size), pixels(size * size) {}
    Rgba& at(int x, int y) { return pixels[y * size + x]; }
    int size;
    int scale;
    std::vector<Rgba> pixels;
};

// Coverage of the rounded square (inset 3, corner radius 5 on the design grid), 4 x 4 samples a pixel.
double square_coverage(int x, int y, int scale) {
    constexpr double lo = 3.0, hi = 29.0, radius = 5.0;
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            const double px = (x + (sx + 0.5) / 4.0) / scale, py = (y + (sy + 0.5) / 4.0) / scale;
            if (px < lo || px > hi || py < lo || py > hi) continue;
            const double cx = std::clamp(px, lo + radius, hi - radius);
            const double cy = std::clamp(py, lo + radius, hi - radius);
            if (std::hypot(px - cx, py - cy) <= radius) ++inside;
        }
    }
    return inside / 16.0;
}

void blend(Rgba& under, Rgba over) {
    const double a = over.a + under.a * (1 - over.a);
    if (a <= 0) {
        under = {0, 0, 0, 0};
        return;
    }
    auto mix = [&](double top, double bottom) { return (top * over.a + bottom * under.a * (1 - over.a)) / a; };
    under = {mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b), a};
}

/// Sets the design grid's cell (x, y) to `colour`, or blends it over the cell when `blended`.
void fill_cell(Canvas& canvas, int x, int y, Rgba colour, bool blended = false) {
    for (int dy = 0; dy < canvas.scale; ++dy) {
        for (int dx = 0; dx < canvas.scale; ++dx) {
            Rgba& pixel = canvas.at(x * canvas.scale + dx, y * canvas.scale + dy);
            if (blended)
                blend(pixel, colour);
            else
                pixel = colour;
        }
    }
}

struct Glyph {
    int width;
    int top;  // rows above the baseline row at which the glyph starts
    const char* rows[7];
};

// Bold pixel letters; '#' is ink.
constexpr Glyph glyph_q{6, 5, {".####.", "##..##", "##..##", "##..##", "##.###", ".####.", "....##"}};
constexpr Glyph glyph_u{5, 4, {"##.##", "##.##", "##.##", "##.##", ".####", nullptr, nullptr}};
constexpr Glyph glyph_o{5, 4, {".###.", "##.##", "##.##", "##.##", ".###.", nullptr, nullptr}};
constexpr Glyph glyph_r{4, 4, {"##.#", "####", "##..", "##..", "##..", nullptr, nullptr}};

void draw(Canvas& canvas) {
    const Rgba navy{0.06, 0.10, 0.22, 1.0};
    for (int y = 0; y < canvas.size; ++y) {
        for (int x = 0; x < canvas.size; ++x) {
            canvas.at(x, y) = {navy.r, navy.g, navy.b, square_coverage(x, y, canvas.scale)};
        }
    }
    constexpr int caret_x = 27, caret_top = 9, caret_bottom = 22;
    // The caret's blue-cyan glow, strongest at the caret and fading to the left, over the design
    // grid's cells left of the caret; its strength is taken at each pixel's centre.
    for (int y = 0; y < canvas.size; ++y) {
        for (int x = 0; x < canvas.size; ++x) {
            const int cell_x = x / canvas.scale, cell_y = y / canvas.scale;
            if (cell_x < 4 || cell_x >= caret_x || cell_y < 4 || cell_y >= 28) continue;
            const double u = (x + 0.5) / canvas.scale - 0.5, v = (y + 0.5) / canvas.scale - 0.5;
            const double dx = caret_x - u, dy = std::max({0.0, caret_top - v, v - caret_bottom});
            const double glow = 0.75 * std::exp(-(dx * dx) / 60.0) * std::exp(-(dy * dy) / 8.0);
            Rgba& pixel = canvas.at(x, y);
            if (pixel.a > 0) blend(pixel, {0.10, 0.55, 1.0, glow * pixel.a});
        }
    }
    constexpr int baseline = 17;
    int pen = 4;
    for (const Glyph* glyph : {&glyph_q, &glyph_u, &glyph_o, &glyph_r}) {
        for (int row = 0; row < 7 && glyph->rows[row]; ++row) {
            for (int col = 0; col < glyph->width; ++col) {
                if (glyph->rows[row][col] == '#')
                    fill_cell(canvas, pen + col, baseline - glyph->top + row, {1, 1, 1, 1});
            }
        }
        pen += glyph->width + 1;
    }
    for (int y = caret_top; y <= caret_bottom; ++y) {
        fill_cell(canvas, caret_x, y, {0.35, 0.95, 1.0, 1.0});
        fill_cell(canvas, caret_x + 1, y, {0.2, 0.8, 1.0, 0.45}, true);
    }
}

unsigned char channel(double value) {
    return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

std::vector<unsigned char> rgba_bytes(const Canvas& canvas) {
    std::vector<unsigned char> bytes;
    bytes.reserve(canvas.pixels.size() * 4);
    for (const Rgba& p : canvas.pixels)
        bytes.insert(bytes.end(), {channel(p.r), channel(p.g), channel(p.b), channel(p.a)});
    return bytes;
}

bool write_png(const Canvas& canvas, const char* path) {
    std::vector<unsigned char> bytes = rgba_bytes(canvas);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(bytes.data(), GDK_COLORSPACE_RGB, TRUE, 8, canvas.size, canvas.size,
                                                 canvas.size * 4, nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::cerr << "draw_icon: cannot write " << path << ": " << error->message << "\n";
        g_error_free(error);
    }
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::cerr << "usage: draw_icon <out.cpp> [<size> <out.png>]...\n";
        return 2;
    }
    Canvas window_icon(design_size);
    draw(window_icon);
    const std::vector<unsigned char> bytes = rgba_bytes(window_icon);
    std::ostringstream out;
    out << "// Generated by draw_icon. Do not edit.\n#include \"config/window_icon.hpp\"\n\n"
           "namespace quor::config {\n\nalignas(4) const unsigned char window_icon_rgba[window_icon_size * "
           "window_icon_size * 4] = {\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) out << int(bytes[i]) << (i % 32 == 31 ? ",\n" : ",");
    out << "};\n\n}  // namespace quor::config\n";
    std::ofstream(argv[1], std::ios::binary) << out.str();

    for (int i = 2; i < argc; i += 2) {
        const int size = std::atoi(argv[i]);
        if (size < design_size || size % design_size != 0) {
            std::cerr << "draw_icon: " << argv[i] << " is not a whole multiple of " << design_size << " pixels\n";
            return 2;
        }
        Canvas icon(size);
        draw(icon);
        if (!write_png(icon, argv[i + 1])) return 1;
    }
    return 0;
}
