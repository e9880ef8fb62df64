/*
 * Describes the sample formats and turns device buffers into float samples. convert_to_float picks
 * a formula by format and runs it through convert_each, except for F32, which is copied.
 * is_supported_capture_format must list exactly the formats convert_to_float handles, so a new
 * capture format has to be added to both.
 */
#include "audio/sample_format.h"

#include <cstring>

namespace tindlewick::audio {
namespace {

// T sets both the stride and how the bytes are read, in the machine's own byte order. `count` is
// in samples, not frames, so all channels are included.
template <typename T, typename Convert>
void convert_each(const void* data, std::size_t count, float* out, Convert convert) {
  // memcpy per sample: the device buffer need not be aligned for T.
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < count; ++i) {
    T x;
    std::memcpy(&x, bytes + i * sizeof(T), sizeof(T));
    out[i] = convert(x);
  }
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I64:
      return "I64";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::U32:
      return "U32";
    case SampleFormat::U64:
      return "U64";
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::F64:
      return "F64";
  }
  // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
  // when a new format has no name.
  return "?";
}

bool is_supported_capture_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
    case SampleFormat::I32:
    case SampleFormat::U8:
    case SampleFormat::U16:
    case SampleFormat::U32:
    case SampleFormat::F32:
      return true;
    default:
      return false;
  }
}

std::size_t sample_format_size(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
      return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return 8;
  }
  return 0;
}

bool convert_to_float(SampleFormat format, const void* data, std::size_t count, float* out) {
  switch (format) {
    case SampleFormat::I16:
      convert_each<std::int16_t>(data, count, out,
                                 [](std::int16_t x) { return static_cast<float>(x) / 32767.0f; });
      return true;
    case SampleFormat::I32:
      // The factor is 2^-31 as a float, so -2147483648 gives exactly -1. The largest value,
      // 2147483647, rounds up to 2^31 as a float and gives exactly 1.
      convert_each<std::int32_t>(data, count, out,
                                 [](std::int32_t x) { return static_cast<float>(x) * 4.656613e-10f; });
      return true;
    case SampleFormat::U8:
      // Unsigned 8-bit silence is 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
      convert_each<std::uint8_t>(
          data, count, out, [](std::uint8_t x) { return (static_cast<float>(x) - 128.0f) * 0.0078125f; });
      return true;
    case SampleFormat::U16:
      // No input gives exactly 0 here: the middle value 32768 comes out at about 0.000015.
      convert_each<std::uint16_t>(
          data, count, out, [](std::uint16_t x) { return static_cast<float>(x) / 65535.0f * 2.0f - 1.0f; });
      return true;
    case SampleFormat::U32:
      convert_each<std::uint32_t>(data, count, out, [](std::uint32_t x) {
        // Worked out in double because a float's 24-bit significand cannot hold every 32-bit
        // value.
        return static_cast<float>(static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0);
      });
      return true;
    case SampleFormat::F32:
      // Values beyond -1 to 1 are kept, not clamped. The two buffers must not overlap.
      std::memcpy(out, data, count * sizeof(float));
      return true;
    default:
      return false;
  }
}

}  // namespace tindlewick::audio
