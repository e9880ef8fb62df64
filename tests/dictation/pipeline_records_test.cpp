// The run's records as the web side receives them. Every member holds a
// value of its own, so that a key bound to the wrong member shows.

#include "dictation/pipeline_records.h"

#include <gtest/gtest.h>

#include <string>

namespace tindlewick::dictation {
namespace {

// The comparison is on the written text and not on parsed values, so a change in key order or in
// number format, such as 0 for 0.0, fails as well.
TEST(PipelineRecords, WriteEveryKeyInDeclaredOrder) {
  // The values are given by position, so a member added or moved in the struct shifts them and
  // this list must follow.
  TranscriptionResult full{"raw",          11,    2.5, 1.25, 3, "Done.", "clean", "openai",
                           "Base English", "gpt", 4,   5,    6, 7,       true};
  // With nothing but the text set, `voiced_duration_s` and `post_processing_ms` vanish from the
  // output, while the other optional members are written as null. The web side can therefore tell
  // absent from null.
  TranscriptionResult bare;
  bare.text = "t";
  const struct {
    const char* what;
    std::string written;
    const char* wire;
  } cases[] = {
      {"every key held", to_json(full).dump(),
       R"({"text":"raw","duration_ms":11,"audio_duration_s":2.5,"voiced_duration_s":1.25,"word_count":3,)"
       R"("processed_text":"Done.","mode":"clean","provider":"openai","model":"Base English","llm_model":"gpt",)"
       R"("input_tokens":4,"output_tokens":5,"total_tokens":6,"post_processing_ms":7,"delivered":true})"},
      {"the two durations left out when absent, the rest null", to_json(bare).dump(),
       R"({"text":"t","duration_ms":0,"audio_duration_s":0.0,"word_count":0,"processed_text":null,"mode":null,)"
       R"("provider":null,"model":null,"llm_model":null,"input_tokens":null,"output_tokens":null,)"
       R"("total_tokens":null,"delivered":false})"},
      {"timing", to_json(PipelineTiming{1, 2, 3, 4, 5, 6, 7}).dump(),
       R"({"stop_recording_ms":1,"buffer_clone_ms":2,"resample_ms":3,"whisper_ms":4,"post_processing_ms":5,)"
       R"("auto_paste_ms":6,"total_ms":7})"},
      {"microphone test", to_json(MicTestResult{"hi", true, 0.5f, 1.5}).dump(),
       R"({"text":"hi","audio_captured":true,"rms":0.5,"audio_seconds":1.5})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.wire) << c.what;
}

}  // namespace
}  // namespace tindlewick::dictation
