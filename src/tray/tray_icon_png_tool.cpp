// Build-time tool: encodes the tray's three images (draw_tray_icon) as PNG and
// writes them as a C++ source file that defines tray_icon_png, so the program
// carries the finished files and never draws or compresses them at start-up.
//   tray_icon_png_tool <output.cpp>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tray/png_source.h"
#include "tray/tray_icons.h"

namespace {

using tindlewick::tray::kIconSize;
using tindlewick::tray::TrayIcon;
using tindlewick::tray::write_byte_array;

std::vector<unsigned char> encode_png(TrayIcon icon) {
  // GdkPixbuf only borrows the pixels: they must outlive the encoding.
  const auto pixels = tindlewick::tray::draw_tray_icon(icon);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                               kIconSize, kIconSize * 4, nullptr, nullptr);
  auto png = tindlewick::tray::encode_png(pixbuf, "tray_icon_png_tool");
  g_object_unref(pixbuf);
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tray_icon_png_tool <output.cpp>\n");
    return 2;
  }
  const auto idle = encode_png(TrayIcon::Idle);
  const auto recording = encode_png(TrayIcon::Recording);
  const auto update = encode_png(TrayIcon::UpdateReady);
  if (idle.empty() || recording.empty() || update.empty()) return 1;

  const std::string path = argv[1];
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << "// Generated at build time by tray_icon_png_tool from draw_tray_icon; do not edit.\n"
           "#include \"tray/tray_icons.h\"\n\n"
           "namespace tindlewick::tray {\nnamespace {\n\n";
    write_byte_array(out, "kIdlePng", idle);
    write_byte_array(out, "kRecordingPng", recording);
    write_byte_array(out, "kUpdatePng", update);
    out << "}  // namespace\n\n"
           "std::span<const std::uint8_t> tray_icon_png(TrayIcon icon) {\n"
           "  switch (icon) {\n"
           "    case TrayIcon::Recording:\n      return kRecordingPng;\n"
           "    case TrayIcon::UpdateReady:\n      return kUpdatePng;\n"
           "    case TrayIcon::Idle:\n      break;\n"
           "  }\n"
           "  return kIdlePng;\n"
           "}\n\n"
           "}  // namespace tindlewick::tray\n";
    if (!out.flush()) {
      std::fprintf(stderr, "tray_icon_png_tool: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::perror("tray_icon_png_tool");
    return 1;
  }
  return 0;
}
