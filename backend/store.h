#pragma once
// Everything the reference backend keeps, in one SQLite database: the test
// users, the devices linked to them (by the digest of their user token), the
// pending claims with their setup codes, the browser sign-ins waiting for a
// poll, the processing modes it lists, and what the application sends it
// (feedback, telemetry steps, crash reports).
//
// Thread-safety: every method may be called from any thread; one mutex
// serialises all use of the connection, and each method is one short
// transaction. Secrets are stored as digests (backend/secrets.h), except the
// claim token of a browser sign-in, which the poll must hand over: it is
// kept until the claim is redeemed or expires, then wiped.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/sqlite_db.h"

namespace tindlewick::backend_server {

// Seconds since the Unix epoch, the unit of every stored time.
using UnixSeconds = std::int64_t;

struct User {
  std::int64_t id = 0;
  std::string email;
  std::string display_name;
};

struct ModeRecord {
  std::string id;
  std::string name;
  std::string description;
  std::string system_prompt;
  std::string provider;
  std::string model;
  bool is_builtin = true;
};

struct FeedbackRecord {
  std::int64_t id = 0;
  std::string email;
  std::string name;
  std::string category;
  std::string subject;
  std::string description;
  UnixSeconds received_at = 0;
};

struct TelemetryRecord {
  std::int64_t id = 0;
  std::string session_id;
  std::string app_version;
  std::string os_info;
  std::string step;
  std::string status;
  std::optional<std::string> details;
  // The identity headers as received; the user token itself is never kept,
  // only whether one came and whose it was.
  std::optional<std::string> machine_id;
  std::optional<std::string> install_id;
  bool install_id_ephemeral = false;
  bool user_token_sent = false;
  std::optional<std::int64_t> user_id;
  UnixSeconds received_at = 0;
};

struct CrashRecord {
  std::int64_t id = 0;
  std::string app_version;
  std::string os_info;
  bool gpu_enabled = false;
  std::optional<std::string> gpu_backend;
  std::string error_type;
  std::string error_message;
  std::optional<std::string> stack_trace;
  std::optional<std::string> context_json;
  bool user_token_sent = false;
  std::optional<std::int64_t> user_id;
  UnixSeconds received_at = 0;
};

// What the sign-in page hands the user: a claim token for the link and a
// setup code to type, both for the same one-time claim.
struct IssuedClaim {
  std::string claim_token;
  std::string setup_code;
};

struct LinkedDevice {
  std::string user_token;
  User user;
};

enum class ClaimFailure { Unknown, AlreadyUsed, Expired };
enum class SigninFailure { AlreadyCompleted };

// The answer to a poll: still pending, the claim token to redeem, or gone
// (redeemed or expired) with the reason.
struct PollAnswer {
  enum class State { Pending, Ready, Gone } state = State::Pending;
  std::string claim_token;  // Ready
  std::string reason;       // Gone
};

class Store {
 public:
  // Opens (creating when needed) the database at `path` (":memory:" for a
  // private one), creates the tables and seeds the built-in modes.
  static std::expected<std::unique_ptr<Store>, std::string> open(const std::string& path);

  // The user with this e-mail address, created with `display_name` when new
  // (an existing user keeps its name).
  User ensure_user(const std::string& email, const std::string& display_name);

  // A new one-time claim for `user`; with a nonce, also the browser sign-in
  // that the poll finds by it. A nonce whose sign-in already exists is refused.
  std::expected<IssuedClaim, SigninFailure> create_claim(std::int64_t user_id,
                                                         const std::optional<std::string>& nonce,
                                                         UnixSeconds now);

  // Redeems a claim by its token (when non-empty) or else by its setup code,
  // linking `machine_id` with a fresh user token. A claim lives `ttl` seconds.
  std::expected<LinkedDevice, ClaimFailure> redeem_claim(const std::string& claim_token,
                                                         const std::string& setup_code,
                                                         const std::string& machine_id, UnixSeconds now,
                                                         std::int64_t ttl);

  PollAnswer poll(const std::string& nonce, UnixSeconds now, std::int64_t ttl);

  // Links `machine_id` to `user` directly and returns the new user token
  // (for tests and development: no sign-in needed).
  std::string issue_user_token(std::int64_t user_id, const std::string& machine_id, UnixSeconds now);

  // The user a user token belongs to, if it is one of ours.
  std::optional<User> user_for_token(const std::string& user_token);

  std::vector<ModeRecord> modes();

  std::int64_t add_feedback(const FeedbackRecord& record);
  std::int64_t add_telemetry(const TelemetryRecord& record);
  std::int64_t add_crash(const CrashRecord& record);

  std::vector<FeedbackRecord> feedback();
  std::vector<TelemetryRecord> telemetry();
  std::vector<CrashRecord> crashes();

  // Rows per table, so a test can see that a refused request stored nothing.
  std::map<std::string, std::int64_t> row_counts();

 private:
  explicit Store(Database db) : db_(std::move(db)) {}
  // Callers hold mutex_.
  std::string insert_device(std::int64_t user_id, const std::string& machine_id, UnixSeconds now);
  User user_by_id(std::int64_t id);

  std::mutex mutex_;
  Database db_;  // guarded by mutex_
};

}  // namespace tindlewick::backend_server
