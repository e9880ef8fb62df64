#pragma once
// The three backend calls of an account-linked installation: cloud rewriting
// of a transcript (POST /api/process), the backend's processing modes
// (GET /api/modes) and the feedback form (POST /api/beta-feedback). Each call
// sends one request with its own time-outs and keeps nothing; nothing is
// retried. Failures are TindlewickError::Cloud.
//
// Threading: blocking; call from the worker pool (the IPC commands run
// there), any number at once.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_services.h"
#include "cloud/records.h"
#include "core/error.h"

namespace tindlewick::cloud {

inline constexpr std::chrono::seconds kConnectTimeout{10};
inline constexpr std::chrono::seconds kRequestTimeout{30};

// The whole-request time-out of a rewrite: 30 s plus one second per full 300
// characters (Unicode scalar values) of the text, at most 120 s.
std::chrono::seconds processing_timeout(std::string_view text);

// The JSON body of POST /api/process: keys in ascending byte order, compact;
// "system_prompt" only when one is given.
std::string process_request_body(const std::string& text, const std::string& mode,
                                 const std::string& provider, const std::string& model,
                                 const std::string& language,
                                 const std::optional<std::string>& system_prompt);

// Rewrites `text` through the backend. `language` none: the settings'
// `language`. Logs the mode, provider and model, never the text or prompt.
Result<ProcessResponse> do_send_for_processing(CloudServices& services, const std::string& text,
                                               const std::string& mode, const std::string& provider,
                                               const std::string& model,
                                               const std::optional<std::string>& system_prompt,
                                               const std::optional<std::string>& language);

Result<std::vector<Mode>> get_modes(CloudServices& services);

// Sends the feedback form without credentials. A 2xx reply is returned as it
// is, whatever its `success`. Another status fails with the reply's "error"
// text alone when it has one, else "API error ({status}): {body}".
Result<BetaFeedbackResponse> submit_beta_feedback(CloudServices& services, const std::string& email,
                                                  const std::string& name, const std::string& category,
                                                  const std::string& subject, const std::string& description);

}  // namespace tindlewick::cloud
