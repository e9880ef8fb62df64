#pragma once
// Sample formats an input device can deliver, and their conversion to 32-bit
// float. The conversions run on the audio thread: they never allocate.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tindlewick::audio {

enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", ..., "F64".
std::string_view sample_format_name(SampleFormat format);

// The formats capture can record: I16, I32, U8, U16, U32 and F32.
bool is_supported_capture_format(SampleFormat format);

// Bytes per sample of a format.
std::size_t sample_format_size(SampleFormat format);

// Converts `count` interleaved samples of `format` at `data` into `out`:
//   I16: x / 32767 (so -32768 gives slightly less than -1), in float
//   I32: x * 2^-31, in float
//   U8:  (x - 128) / 128
//   U16: x / 65535 * 2 - 1, in float
//   U32: x / 4294967295 * 2 - 1, in double, narrowed to float
//   F32: copied
// Returns false, writing nothing, for a format capture cannot record.
bool convert_to_float(SampleFormat format, const void* data, std::size_t count, float* out);

}  // namespace tindlewick::audio
