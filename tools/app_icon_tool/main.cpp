// Build-time tool: scales the logo of the pages to the icon sizes of the
// desktop and writes them as a C++ source file that defines app_icon_pngs and
// window_icons (web_host/app_icons.h), so the program carries finished images and
// never scales or compresses at run time.
//   app_icon_tool <logo.png> <output.cpp>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tray/png_source.h"
#include "web_host/app_icons.h"

namespace {

using tindlewick::web_host::kIconThemeSizes;
using tindlewick::web_host::kWindowIconSizes;

GdkPixbuf* scaled(GdkPixbuf* logo, int size) {
  return gdk_pixbuf_scale_simple(logo, size, size, GDK_INTERP_HYPER);
}

// Rows top to bottom without the pixbuf's row padding.
std::vector<unsigned char> rgba_pixels(GdkPixbuf* image) {
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  std::vector<unsigned char> out;
  out.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    out.insert(out.end(), pixels + y * stride, pixels + y * stride + width * 4);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_icon_tool <logo.png> <output.cpp>\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* logo = gdk_pixbuf_new_from_file(argv[1], &error);
  if (logo == nullptr) {
    std::fprintf(stderr, "app_icon_tool: %s\n", error != nullptr ? error->message : "cannot read the logo");
    g_clear_error(&error);
    return 1;
  }
  if (!gdk_pixbuf_get_has_alpha(logo) || gdk_pixbuf_get_n_channels(logo) != 4 ||
      gdk_pixbuf_get_bits_per_sample(logo) != 8) {
    std::fprintf(stderr, "app_icon_tool: %s is not an 8-bit RGBA image\n", argv[1]);
    g_object_unref(logo);
    return 1;
  }

  const std::string path = argv[2];
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << "// Generated at build time by app_icon_tool from the pages' logo; do not edit.\n"
           "#include \"web_host/app_icons.h\"\n\n"
           "namespace tindlewick::web_host {\nnamespace {\n\n";
    std::string pngs, windows;
    for (int size : kIconThemeSizes) {
      GdkPixbuf* image = scaled(logo, size);
      const auto png = tindlewick::tray::encode_png(image, "app_icon_tool");
      g_object_unref(image);
      if (png.empty()) return 1;
      const std::string name = "kPng" + std::to_string(size);
      tindlewick::tray::write_byte_array(out, name, png);
      pngs += "    {" + std::to_string(size) + ", " + name + "},\n";
    }
    for (int size : kWindowIconSizes) {
      GdkPixbuf* image = scaled(logo, size);
      const auto pixels = rgba_pixels(image);
      g_object_unref(image);
      const std::string name = "kRgba" + std::to_string(size);
      tindlewick::tray::write_byte_array(out, name, pixels);
      windows += "    {" + std::to_string(size) + ", " + name + "},\n";
    }
    out << "const IconPng kPngs[] = {\n"
        << pngs
        << "};\n\n"
           "const IconPixels kWindowIcons[] = {\n"
        << windows
        << "};\n\n"
           "}  // namespace\n\n"
           "std::span<const IconPng> app_icon_pngs() { return kPngs; }\n\n"
           "std::span<const IconPixels> window_icons() { return kWindowIcons; }\n\n"
           "}  // namespace tindlewick::web_host\n";
    if (!out.flush()) {
      std::fprintf(stderr, "app_icon_tool: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  g_object_unref(logo);
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::perror("app_icon_tool");
    return 1;
  }
  return 0;
}
