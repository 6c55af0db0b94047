// Renders the vector mark into the images of the client:
// - the raw 8-bit RGBA images that the client carries: the 32 x 32 window icon and the two
//   64 x 64 tray glyphs;
// - the application icon of the packages, in the layout of the hicolor icon theme: the mark on
//   a dark tile as a scalable SVG and as PNGs of the given sizes.
// The mark is drawn in `currentColor`; each image replaces it with its own ink.
//
// usage: render_icons MARK.svg OUT.cpp
//        render_icons --theme MARK.svg OUT_DIR ICON_NAME SIZE...

#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kDarkInk = "#09090b";
constexpr const char* kLightInk = "#f5f7f2";
constexpr const char* kAccent = "#d6ff4b";

[[noreturn]] void die(const std::string& message) {
  std::cerr << "render_icons: " << message << "\n";
  std::exit(1);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die(std::string("cannot read ") + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!(out << bytes)) die("cannot write " + path.string());
}

// Draws the SVG text at size x size into a new ARGB32 (premultiplied) surface.
cairo_surface_t* draw(const std::string& svg, int size) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) die(error ? error->message : "cannot parse the mark");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
  if (!rsvg_handle_render_document(handle, cr, &viewport, &error)) die(error ? error->message : "cannot render");
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  g_object_unref(handle);
  return surface;
}

// Renders the SVG text at size x size and returns straight (not premultiplied) RGBA, rows from the top.
std::string render(const std::string& svg, int size) {
  cairo_surface_t* surface = draw(svg, size);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  std::string rgba;
  rgba.reserve(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      unsigned a = pixel >> 24, r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
      auto unpremultiply = [a](unsigned c) { return a ? static_cast<char>((c * 255 + a / 2) / a) : char(0); };
      rgba += unpremultiply(r);
      rgba += unpremultiply(g);
      rgba += unpremultiply(b);
      rgba += static_cast<char>(a);
    }
  }
  cairo_surface_destroy(surface);
  return rgba;
}

// The application icon: the mark in the accent colour on a dark rounded tile, so that it stands
// out on light and dark panels alike. The mark's own document is nested whole, placed by the
// outer one; its root's width and height give way to the placement.
std::string app_icon_svg(const std::string& mark) {
  size_t root = mark.find("<svg");
  size_t root_end = root == std::string::npos ? root : mark.find('>', root);
  if (root_end == std::string::npos) die("the mark has no <svg> root element");
  std::string tag = mark.substr(root, root_end - root);
  for (const char* attribute : {" width=\"", " height=\""}) {
    size_t at = tag.find(attribute);
    if (at == std::string::npos) continue;
    size_t close = tag.find('"', at + std::strlen(attribute));
    if (close == std::string::npos) die("the mark's root element is malformed");
    tag.erase(at, close + 1 - at);
  }
  std::string inner = tag + " x=\"104\" y=\"104\" width=\"304\" height=\"304\"" + mark.substr(root_end);
  inner = replace_all(inner, "currentColor", kAccent);
  return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 512 512\">\n") +
         "  <rect x=\"16\" y=\"16\" width=\"480\" height=\"480\" rx=\"112\" fill=\"" + kDarkInk + "\"/>\n  " + inner +
         "</svg>\n";
}

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Writes the application icon into OUT_DIR in the hicolor layout: scalable/apps/NAME.svg and
// SIZExSIZE/apps/NAME.png for each size.
void render_theme(const std::string& mark, const std::filesystem::path& out_dir, const std::string& name,
                  const std::vector<int>& sizes) {
  const std::string svg = app_icon_svg(mark);
  std::filesystem::create_directories(out_dir / "scalable" / "apps");
  write_file(out_dir / "scalable" / "apps" / (name + ".svg"), svg);
  for (int size : sizes) {
    cairo_surface_t* surface = draw(svg, size);
    std::string png;
    if (cairo_surface_write_to_png_stream(surface, append_png, &png) != CAIRO_STATUS_SUCCESS)
      die("cannot encode the " + std::to_string(size) + " px icon");
    cairo_surface_destroy(surface);
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    std::filesystem::create_directories(out_dir / folder / "apps");
    write_file(out_dir / folder / "apps" / (name + ".png"), png);
  }
}

void emit(std::ostringstream& cpp, const char* name, const std::string& bytes) {
  cpp << "const unsigned char " << name << "[" << bytes.size() << "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) cpp << "\n ";
    cpp << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  cpp << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--theme") == 0) {
    std::vector<int> sizes;
    for (int i = 5; i < argc; ++i) {
      char* end = nullptr;
      long size = std::strtol(argv[i], &end, 10);
      if (*end != '\0' || size < 1 || size > 4096) die(std::string("not an icon size: ") + argv[i]);
      sizes.push_back(static_cast<int>(size));
    }
    render_theme(read_file(argv[2]), argv[3], argv[4], sizes);
    return 0;
  }
  if (argc != 3) die("usage: render_icons MARK.svg OUT.cpp | render_icons --theme MARK.svg OUT_DIR ICON_NAME SIZE...");
  const std::string mark = read_file(argv[1]);

  std::ostringstream cpp;
  cpp << "// Generated by render_icons from icons/mark.svg. Do not edit.\n"
      << "#include \"main/icons.h\"\n\nnamespace vantor_desktop::icons {\n\n";
  emit(cpp, "window_icon_rgba", render(replace_all(mark, "currentColor", kDarkInk), 32));
  emit(cpp, "tray_dark_ink_rgba", render(replace_all(mark, "currentColor", kDarkInk), 64));
  emit(cpp, "tray_light_ink_rgba", render(replace_all(mark, "currentColor", kLightInk), 64));
  cpp << "\n}  // namespace vantor_desktop::icons\n";
  write_file(argv[2], cpp.str());
  return 0;
}
