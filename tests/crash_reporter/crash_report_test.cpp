/*
 * Pins the exact text of a crash report, its context and the machine facts that go into them.
 * Whole strings are compared, so adding, renaming or moving a key means changing the expectations
 * here. The machine test sets the OS variable itself and takes the architecture from uname, so
 * that it holds on different hosts.
 */
#include "crash_reporter/crash_report.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <thread>

namespace tindlewick::crash_reporter {
namespace {

TEST(CrashReportTest, RecordsKeepTheirKeyOrderAndWriteAbsentValuesAsNull) {
  CrashContext context;
  context.model_name = "/models/ggml-base.bin";
  context.audio_duration_s = 2.5;
  context.pipeline_step = "transcription";
  context.use_gpu = false;
  context.sample_count = 40'000;
  // This is JSON held as plain text, so its quotes are escaped once more in the output. The
  // model's file size is left unset and has to appear as null.
  context.system_info = R"({"arch":"x86_64","os":"linux"})";
  context.is_network_path = false;
  context.engine_was_cached = true;
  context.gpu_auto_disabled = false;
  EXPECT_EQ(context_json_text(context),
            R"({"model_name":"/models/ggml-base.bin","audio_duration_s":2.5,"pipeline_step":"transcription",)"
            R"("use_gpu":false,"sample_count":40000,"system_info":"{\"arch\":\"x86_64\",\"os\":\"linux\"}",)"
            R"("model_file_size_bytes":null,"is_network_path":false,"engine_was_cached":true,)"
            R"("gpu_auto_disabled":false})");

  CrashReport report{"0.1.0", "linux x86_64 ()", true, std::nullopt, "panic", "boom", std::nullopt, "{}"};
  // The raw strings need the x delimiter because the text contains ()" and a plain one would end
  // there.
  EXPECT_EQ(to_json(report).dump(),
            R"x({"app_version":"0.1.0","os_info":"linux x86_64 ()","gpu_enabled":true,"gpu_backend":null,)x"
            R"x("error_type":"panic","error_message":"boom","stack_trace":null,"context_json":"{}"})x");
}

TEST(CrashReportTest, InvalidUtf8InAContextDoesNotFailTheReport) {
  CrashContext context;
  context.model_name = "/models/\xff.bin";
  // The byte 0xff can't occur in UTF-8, and the writer puts U+FFFD in its place, which is the
  // bytes EF BF BD.
  EXPECT_NE(context_json_text(context).find("\"model_name\":\"/models/\xef\xbf\xbd.bin\""),
            std::string::npos);
}

TEST(CrashReportTest, NetworkPaths) {
  EXPECT_TRUE(is_network_path("//server/share/model.bin"));
  EXPECT_TRUE(is_network_path("\\\\server\\share"));
  EXPECT_FALSE(is_network_path("/"));
  EXPECT_FALSE(is_network_path("/home/me/model.bin"));
  // Both leading separators have to be the same kind.
  EXPECT_FALSE(is_network_path("/\\x"));
  EXPECT_FALSE(is_network_path(""));
}

TEST(CrashReportTest, MachineFacts) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const std::string arch = names.machine;
  ::setenv("OS", "Debian 12", 1);
  EXPECT_EQ(collect_os_info(), "linux " + arch + " (Debian 12)");
  ::setenv("OS", "Debian \xff", 1);
  // A value that isn't valid UTF-8 is treated like an unset variable.
  EXPECT_EQ(collect_os_info(), "linux " + arch + " ()");
  ::unsetenv("OS");
  EXPECT_EQ(collect_os_info(), "linux " + arch + " ()");
  EXPECT_EQ(system_info_json("aarch64", 10), R"({"arch":"aarch64","cpu_logical_cores":10,"os":"linux"})");
  // hardware_concurrency() may return 0 when the count is unknown, and then the key is left out.
  EXPECT_EQ(system_info_json("x86_64", 0), R"({"arch":"x86_64","os":"linux"})");
  EXPECT_EQ(collect_system_info(), system_info_json(arch, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace tindlewick::crash_reporter
