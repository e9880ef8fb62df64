// POST /api/process, GET /api/modes (both need a user token) and
// POST /api/beta-feedback.

#include <httplib.h>

#include <algorithm>
#include <array>

#include "backend/routes.h"

namespace tindlewick::backend_server {
namespace {

// Compared exactly and after trimming: " bug " is accepted, "Bug" is not.
constexpr std::array<std::string_view, 3> kFeedbackCategories{"bug", "feature", "general"};

// For "  a b \n" first is 2 and the last kept character is at 4, so 4 - 2 + 1 = 3 characters
// remain: "a b". Text of whitespace only returns early, because substr would throw on a start of
// npos.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The prompt for a request: the caller's own (user-defined modes), else the
// listed mode's (an unknown mode rewrites as "clean-up"), with a word on the
// language.
std::string system_prompt_for(ServerContext& context, const std::string& mode,
                              const std::optional<std::string>& own_prompt, const std::string& language) {
  // A prompt that is present is used as it stands, even when empty, and gets no sentence about the
  // language.
  if (own_prompt) return *own_prompt;
  std::string prompt, fallback;
  // One pass finds both the wanted mode and the fallback. A listed mode whose prompt is empty also
  // ends up with the fallback.
  for (const auto& m : context.store.modes()) {
    if (m.id == mode) prompt = m.system_prompt;
    if (m.id == "clean-up") fallback = m.system_prompt;
  }
  if (prompt.empty()) prompt = fallback;
  // "de" adds the sentence; an empty code or "auto" leaves the prompt alone.
  if (!language.empty() && language != "auto")
    prompt += " The text is in the language with the code " + language + "; answer in that language.";
  return prompt;
}

// Authenticates, reads the request, settles the prompt, and passes it to the rewriter. The user is
// checked first, so a caller without a valid token gets 401 whatever the body holds.
void process(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  if (!user_of(context, request)) return answer_error(response, 401, "Not authenticated");
  auto body = json_object_body(request);
  if (!body) return answer_error(response, body.error().status, body.error().message);
  RewriteRequest rewrite;
  std::string provider;
  // Each key is paired with the string it fills. All five must be present as strings, though they
  // may be empty, and the first one missing in this order is the one reported. The provider is
  // required but not passed on; the answer names the one the rewriter reports.
  for (auto [key, slot] :
       {std::pair{"text", &rewrite.text}, std::pair{"mode", &rewrite.mode}, std::pair{"provider", &provider},
        std::pair{"model", &rewrite.model}, std::pair{"language", &rewrite.language}}) {
    auto value = string_field(*body, key);
    if (!value) return answer_error(response, value.error().status, value.error().message);
    *slot = std::move(*value);
  }
  auto own_prompt = nullable_string_field(*body, "system_prompt");
  if (!own_prompt) return answer_error(response, own_prompt.error().status, own_prompt.error().message);
  // This needs mode and language, so it must come after the loop that fills them.
  rewrite.system_prompt = system_prompt_for(context, rewrite.mode, *own_prompt, rewrite.language);

  auto result = context.rewriter.rewrite(rewrite);
  // The rewriter's message goes to the caller as it is, with 502 because the failure lies behind
  // this server.
  if (!result) return answer_error(response, 502, result.error());
  nlohmann::ordered_json out;
  out["processed_text"] = result->processed_text;
  // The mode is echoed as the caller sent it, even when the prompt came from the fallback.
  out["mode"] = rewrite.mode;
  out["provider"] = result->provider;
  out["model"] = result->model;
  // Counts the rewriter did not report are left out rather than sent as null or 0.
  if (result->tokens_used) out["tokens_used"] = *result->tokens_used;
  if (result->input_tokens) out["input_tokens"] = *result->input_tokens;
  if (result->output_tokens) out["output_tokens"] = *result->output_tokens;
  answer_json(response, 200, out);
}

// Lists the store's modes in the order it returns them. Starting from an explicit array makes an
// empty list come out as [] and not null.
void modes(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  if (!user_of(context, request)) return answer_error(response, 401, "Not authenticated");
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& mode : context.store.modes()) {
    out.push_back(nlohmann::ordered_json{{"id", mode.id},
                                         {"name", mode.name},
                                         {"description", mode.description},
                                         {"system_prompt", mode.system_prompt},
                                         {"provider", mode.provider},
                                         {"model", mode.model},
                                         {"is_builtin", mode.is_builtin}});
  }
  answer_json(response, 200, out);
}

// Needs no user token. The five fields are required as strings and trimmed before they are
// checked, so a subject of blanks counts as empty. A blank name is accepted, since no check below
// looks at it.
void beta_feedback(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  auto body = json_object_body(request);
  if (!body) return answer_error(response, body.error().status, body.error().message);
  FeedbackRecord record;
  for (auto [key, slot] : {std::pair{"email", &record.email}, std::pair{"name", &record.name},
                           std::pair{"category", &record.category}, std::pair{"subject", &record.subject},
                           std::pair{"description", &record.description}}) {
    auto value = string_field(*body, key);
    if (!value) return answer_error(response, value.error().status, value.error().message);
    *slot = trimmed(*value);
  }
  if (record.email.empty() || record.email.find('@') == std::string::npos || record.email.size() > 254)
    return answer_error(response, 400, "A valid email address is required");
  if (std::find(kFeedbackCategories.begin(), kFeedbackCategories.end(), record.category) ==
      kFeedbackCategories.end())
    return answer_error(response, 400, "Unknown category: " + record.category);
  if (record.subject.empty()) return answer_error(response, 400, "A subject is required");
  if (record.description.empty()) return answer_error(response, 400, "A description is required");
  // The time comes from the server's clock, not from the body, and must be set before the record
  // is stored.
  record.received_at = context.now();
  const auto id = context.store.add_feedback(record);
  answer_json(response, 200, nlohmann::ordered_json{{"success", true}, {"id", id}});
}

}  // namespace

// The lambdas keep a reference to the context, which must stay alive as long as requests can
// arrive.
void add_cloud_routes(RouteTable& routes, ServerContext& context) {
  routes.post("/api/process", [&context](const auto& rq, auto& rs) { process(context, rq, rs); });
  routes.get("/api/modes", [&context](const auto& rq, auto& rs) { modes(context, rq, rs); });
  routes.post("/api/beta-feedback", [&context](const auto& rq, auto& rs) { beta_feedback(context, rq, rs); });
}

}  // namespace tindlewick::backend_server
