// For the build-time tools that turn images into C++ sources (the tray's
// images here, the application icons in tools/app_icon_tool): PNG
// encoding of a pixbuf and the byte-array definition written for it.
// Header only: the tools link nothing of the program but what they draw.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <ostream>
#include <string_view>
#include <vector>

namespace tindlewick::tray {

// The image as a PNG at the highest compression; empty (with the reason on
// stderr, prefixed with `tool`) when it cannot be encoded.
inline std::vector<unsigned char> encode_png(GdkPixbuf* image, const char* tool) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", &error, "compression", "9", nullptr)) {
    std::fprintf(stderr, "%s: %s\n", tool, error != nullptr ? error->message : "PNG encoding failed");
    g_clear_error(&error);
    return {};
  }
  std::vector<unsigned char> png(buffer, buffer + size);
  g_free(buffer);
  return png;
}

// `constexpr std::uint8_t <name>[] = {...};`, sixteen bytes a line.
inline void write_byte_array(std::ostream& out, std::string_view name,
                             const std::vector<unsigned char>& bytes) {
  out << "constexpr std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n   " : "") << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  out << "\n};\n\n";
}

}  // namespace tindlewick::tray
