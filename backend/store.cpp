/*
 * Keeps users, linked devices, claims, browser sign-ins, modes and received reports in one SQLite
 * database. A sign-in runs from ensure_user() to create_claim(), which issues a claim token and a
 * setup code; redeem_claim() trades either of them once for a device's user token, which
 * user_for_token() later resolves. An application that started the sign-in with a nonce fetches
 * the claim token through poll(). The public methods lock mutex_ for their whole duration, so the
 * several statements of one call are not interleaved with those of another thread using the same
 * Store.
 */
#include "backend/store.h"

#include <array>
#include <stdexcept>

#include "backend/secrets.h"

namespace tindlewick::backend_server {
namespace {

constexpr const char* kSchema = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS devices (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  machine_id TEXT NOT NULL,
  token_digest TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS claims (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  token_digest TEXT NOT NULL UNIQUE,
  setup_code_digest TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  used_at INTEGER);
CREATE TABLE IF NOT EXISTS signins (
  nonce_digest TEXT PRIMARY KEY,
  claim_id INTEGER NOT NULL REFERENCES claims(id),
  claim_token TEXT);
CREATE TABLE IF NOT EXISTS modes (
  position INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  system_prompt TEXT NOT NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  is_builtin INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS beta_feedback (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  name TEXT NOT NULL,
  category TEXT NOT NULL,
  subject TEXT NOT NULL,
  description TEXT NOT NULL,
  received_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS telemetry (
  id INTEGER PRIMARY KEY,
  session_id TEXT NOT NULL,
  app_version TEXT NOT NULL,
  os_info TEXT NOT NULL,
  step TEXT NOT NULL,
  status TEXT NOT NULL,
  details TEXT,
  machine_id TEXT,
  install_id TEXT,
  install_id_ephemeral INTEGER NOT NULL,
  user_token_sent INTEGER NOT NULL,
  user_id INTEGER,
  received_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS crashes (
  id INTEGER PRIMARY KEY,
  app_version TEXT NOT NULL,
  os_info TEXT NOT NULL,
  gpu_enabled INTEGER NOT NULL,
  gpu_backend TEXT,
  error_type TEXT NOT NULL,
  error_message TEXT NOT NULL,
  stack_trace TEXT,
  context_json TEXT,
  user_token_sent INTEGER NOT NULL,
  user_id INTEGER,
  received_at INTEGER NOT NULL);
)sql";

// The modes this service lists. Their prompts are the service's own; the
// application sends its own prompt only for user-defined modes.
const std::array<ModeRecord, 7> kBuiltinModes{{
    {"clean-up", "Clean up", "Fix grammar and punctuation, drop filler words.",
     "Correct grammar and punctuation and remove filler words. Change nothing else.", "tindlewick", "default",
     true},
    {"ticket", "Ticket", "Turn the dictation into a bug report or task.",
     "Rewrite the text as a ticket with a title line, a description and steps or acceptance criteria.",
     "tindlewick", "default", true},
    {"chat-message", "Chat message", "A short, casual message for chat.",
     "Rewrite the text as a short, friendly chat message.", "tindlewick", "default", true},
    {"meeting-notes", "Meeting notes", "A summary, key points and action items.",
     "Rewrite the text as meeting notes: a short summary, key points and action items.", "tindlewick",
     "default", true},
    {"bullet-points", "Bullet points", "One bullet per idea.", "Rewrite the text as a concise bullet list.",
     "tindlewick", "default", true},
    {"status-update", "Status update", "Done, in progress, blockers.",
     "Rewrite the text as a status update: done, in progress, blockers.", "tindlewick", "default", true},
    {"professional-email", "Professional email", "A clear business email.",
     "Rewrite the text as a professional email with a greeting and a sign-off.", "tindlewick", "default",
     true},
}};

// Keeps NULL apart from a stored 0, since integer() reads both as 0.
std::optional<std::int64_t> optional_integer(const Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.integer(column);
}

}  // namespace

std::expected<std::unique_ptr<Store>, std::string> Store::open(const std::string& path) {
  auto db = Database::open(path);
  if (!db) return std::unexpected(db.error());
  if (auto made = db->exec(kSchema); !made)
    return std::unexpected("cannot create the tables: " + made.error());
  std::unique_ptr<Store> store(new Store(std::move(*db)));
  auto count = store->db_.prepare("SELECT COUNT(*) FROM modes");
  count.step();
  // Seeds the built-in modes only into an empty table. Reopening a database file therefore adds no
  // duplicates, but also does not bring in later edits to kBuiltinModes.
  if (count.integer(0) == 0) {
    // Positions count from 0 in array order, which is the order modes() returns.
    std::int64_t position = 0;
    for (const auto& mode : kBuiltinModes) {
      store->db_
          .prepare(
              "INSERT INTO modes (position, id, name, description, system_prompt, provider, model, "
              "is_builtin) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              position++, mode.id, mode.name, mode.description, mode.system_prompt, mode.provider, mode.model,
              std::int64_t{mode.is_builtin})
          .run();
    }
  }
  return store;
}

// Relies on the UNIQUE email: for a known address the insert is ignored and the stored display
// name stays, so a call with a new name returns the old one. The row is read back because an
// ignored insert yields no new id. Addresses compare exactly, so a different letter case makes a
// different user.
User Store::ensure_user(const std::string& email, const std::string& display_name) {
  std::lock_guard lock(mutex_);
  db_.prepare("INSERT OR IGNORE INTO users (email, display_name) VALUES (?, ?)", email, display_name).run();
  auto row = db_.prepare("SELECT id, email, display_name FROM users WHERE email = ?", email);
  row.step();
  return User{row.integer(0), row.text(1), row.text(2)};
}

// Takes no lock, because redeem_claim() calls it with mutex_ already held. The id must exist, as
// the result of step() is not looked at; the foreign key on claims.user_id provides that.
User Store::user_by_id(std::int64_t id) {
  auto row = db_.prepare("SELECT id, email, display_name FROM users WHERE id = ?", id);
  row.step();
  return User{row.integer(0), row.text(1), row.text(2)};
}

// The returned IssuedClaim is the one place where the setup code appears in plain; the table
// receives just its digest, so it cannot be shown again later.
std::expected<IssuedClaim, SigninFailure> Store::create_claim(std::int64_t user_id,
                                                              const std::optional<std::string>& nonce,
                                                              UnixSeconds now) {
  std::lock_guard lock(mutex_);
  if (nonce) {
    // Checked before anything is written, so submitting the same sign-in twice creates no second
    // claim.
    auto seen = db_.prepare("SELECT 1 FROM signins WHERE nonce_digest = ?", secrets::digest(*nonce));
    if (seen.step()) return std::unexpected(SigninFailure::AlreadyCompleted);
  }
  IssuedClaim claim;
  // A setup code may (very rarely) repeat an earlier one; draw again then.
  for (int attempt = 0;; ++attempt) {
    claim = IssuedClaim{secrets::new_token("twc_"), secrets::new_setup_code()};
    // The code is normalised before hashing, exactly as redeem_claim() does with what the user
    // typed. Both sides must keep using the same form, or issued codes would no longer be found.
    auto insert = db_.prepare(
        "INSERT INTO claims (user_id, token_digest, setup_code_digest, created_at) VALUES (?, ?, ?, ?)",
        user_id, secrets::digest(claim.claim_token),
        secrets::digest(secrets::normalize_setup_code(claim.setup_code)), now);
    if (insert.run()) break;
    // Any failed insert leads to another try, not just a repeated code. Attempts 0 to 5 make six
    // tries in all; a lasting cause, such as a user_id that does not exist, fails each of them and
    // ends in the exception.
    if (attempt == 5) throw std::runtime_error("cannot store a claim: " + insert.error());
  }
  // Has to be read before the insert into signins, which would replace it with that table's own
  // row id.
  const std::int64_t claim_id = db_.last_insert_id();
  if (nonce) {
    // Links the nonce to the claim and keeps the plain claim token for poll(), until redemption or
    // a detected expiry clears it.
    db_.prepare("INSERT INTO signins (nonce_digest, claim_id, claim_token) VALUES (?, ?, ?)",
                secrets::digest(*nonce), claim_id, claim.claim_token)
        .run();
  }
  return claim;
}

// Looks the claim up by token when one is given and by setup code otherwise; with both present the
// code is ignored. The checks run in the order unknown, used, expired, so a used claim is still
// reported as used after its time has run out.
std::expected<LinkedDevice, ClaimFailure> Store::redeem_claim(const std::string& claim_token,
                                                              const std::string& setup_code,
                                                              const std::string& machine_id, UnixSeconds now,
                                                              std::int64_t ttl) {
  std::lock_guard lock(mutex_);
  const bool by_token = !claim_token.empty();
  auto row = db_.prepare(
      by_token ? "SELECT id, user_id, created_at, used_at FROM claims WHERE token_digest = ?"
               : "SELECT id, user_id, created_at, used_at FROM claims WHERE "
                 "setup_code_digest = ?",
      by_token ? secrets::digest(claim_token) : secrets::digest(secrets::normalize_setup_code(setup_code)));
  if (!row.step()) return std::unexpected(ClaimFailure::Unknown);
  const std::int64_t claim_id = row.integer(0);
  const std::int64_t user_id = row.integer(1);
  if (!row.is_null(3)) return std::unexpected(ClaimFailure::AlreadyUsed);
  // A claim whose age equals ttl has expired: created at 1000 with a ttl of 600, it can be
  // redeemed at 1599 but not at 1600.
  if (now - row.integer(2) >= ttl) {
    // Clears the plain token, which is of no further use. For a claim made without a nonce there
    // is no signins row and this changes nothing.
    db_.prepare("UPDATE signins SET claim_token = NULL WHERE claim_id = ?", claim_id).run();
    return std::unexpected(ClaimFailure::Expired);
  }
  // The mutex has been held since the lookup, so no other thread on this Store can find used_at
  // still NULL and redeem the claim a second time.
  db_.prepare("UPDATE claims SET used_at = ? WHERE id = ?", now, claim_id).run();
  db_.prepare("UPDATE signins SET claim_token = NULL WHERE claim_id = ?", claim_id).run();
  LinkedDevice linked;
  linked.user_token = insert_device(user_id, machine_id, now);
  linked.user = user_by_id(user_id);
  return linked;
}

// The caller must hold mutex_. The plain token exists only in the return value, as the row gets
// its digest. machine_id is not unique, so linking the same machine again adds a row and leaves
// its earlier token working.
std::string Store::insert_device(std::int64_t user_id, const std::string& machine_id, UnixSeconds now) {
  std::string token = secrets::new_token("twu_");
  db_.prepare("INSERT INTO devices (user_id, machine_id, token_digest, created_at) VALUES (?, ?, ?, ?)",
              user_id, machine_id, secrets::digest(token), now)
      .run();
  return token;
}

// Looks up a sign-in by the digest of its nonce. A Ready answer consumes nothing, so the
// application may ask again and gets the same token until the claim is redeemed or expires.
PollAnswer Store::poll(const std::string& nonce, UnixSeconds now, std::int64_t ttl) {
  std::lock_guard lock(mutex_);
  auto row = db_.prepare(
      "SELECT s.claim_id, s.claim_token, c.created_at, c.used_at FROM signins s "
      "JOIN claims c ON c.id = s.claim_id WHERE s.nonce_digest = ?",
      secrets::digest(nonce));
  // create_claim() writes the signins row, so until the browser sign-in is complete the nonce is
  // unknown here and the default PollAnswer goes back.
  if (!row.step()) return PollAnswer{};
  // Must come before the check for a missing token: redeem_claim() also clears claim_token, and a
  // used sign-in would otherwise be reported as expired.
  if (!row.is_null(3)) return PollAnswer{PollAnswer::State::Gone, {}, "This sign-in has already been used"};
  // A token cleared on an earlier expiry counts as expired too, so the answer does not turn back
  // to Ready if a later call passes an earlier `now` or a longer ttl.
  if (now - row.integer(2) >= ttl || row.is_null(1)) {
    db_.prepare("UPDATE signins SET claim_token = NULL WHERE claim_id = ?", row.integer(0)).run();
    return PollAnswer{PollAnswer::State::Gone, {}, "This sign-in has expired"};
  }
  return PollAnswer{PollAnswer::State::Ready, row.text(1), {}};
}

// Links a device directly, without a claim; the resulting token resolves through user_for_token()
// like one from redeem_claim().
std::string Store::issue_user_token(std::int64_t user_id, const std::string& machine_id, UnixSeconds now) {
  std::lock_guard lock(mutex_);
  return insert_device(user_id, machine_id, now);
}

// Hashes the presented token and matches it against the stored digests; a token that no device row
// carries gives nullopt.
std::optional<User> Store::user_for_token(const std::string& user_token) {
  std::lock_guard lock(mutex_);
  auto row = db_.prepare(
      "SELECT u.id, u.email, u.display_name FROM devices d JOIN users u ON u.id = d.user_id "
      "WHERE d.token_digest = ?",
      secrets::digest(user_token));
  if (!row.step()) return std::nullopt;
  return User{row.integer(0), row.text(1), row.text(2)};
}

std::vector<ModeRecord> Store::modes() {
  std::lock_guard lock(mutex_);
  auto row = db_.prepare(
      "SELECT id, name, description, system_prompt, provider, model, is_builtin FROM modes ORDER BY "
      "position");
  std::vector<ModeRecord> out;
  while (row.step()) {
    out.push_back(ModeRecord{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5),
                             row.integer(6) != 0});
  }
  return out;
}

// The id is assigned by SQLite and r.id is not used. It is read under the same lock as the insert,
// so another thread's insert cannot slip in between and change it.
std::int64_t Store::add_feedback(const FeedbackRecord& r) {
  std::lock_guard lock(mutex_);
  db_.prepare(
         "INSERT INTO beta_feedback (email, name, category, subject, description, received_at) "
         "VALUES (?, ?, ?, ?, ?, ?)",
         r.email, r.name, r.category, r.subject, r.description, r.received_at)
      .run();
  return db_.last_insert_id();
}

// Absent optional fields are stored as NULL and flags as 0 or 1, which telemetry() turns back. The
// placeholders are filled by position, so columns and arguments must stay in the same order.
std::int64_t Store::add_telemetry(const TelemetryRecord& r) {
  std::lock_guard lock(mutex_);
  db_.prepare(
         "INSERT INTO telemetry (session_id, app_version, os_info, step, status, details, machine_id, "
         "install_id, install_id_ephemeral, user_token_sent, user_id, received_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         r.session_id, r.app_version, r.os_info, r.step, r.status, r.details, r.machine_id, r.install_id,
         std::int64_t{r.install_id_ephemeral}, std::int64_t{r.user_token_sent}, r.user_id, r.received_at)
      .run();
  return db_.last_insert_id();
}

// user_id has no foreign key here or in telemetry, so a report is accepted whatever id it carries.
std::int64_t Store::add_crash(const CrashRecord& r) {
  std::lock_guard lock(mutex_);
  db_.prepare(
         "INSERT INTO crashes (app_version, os_info, gpu_enabled, gpu_backend, error_type, error_message, "
         "stack_trace, context_json, user_token_sent, user_id, received_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         r.app_version, r.os_info, std::int64_t{r.gpu_enabled}, r.gpu_backend, r.error_type, r.error_message,
         r.stack_trace, r.context_json, std::int64_t{r.user_token_sent}, r.user_id, r.received_at)
      .run();
  return db_.last_insert_id();
}

std::vector<FeedbackRecord> Store::feedback() {
  std::lock_guard lock(mutex_);
  auto row = db_.prepare(
      "SELECT id, email, name, category, subject, description, received_at FROM beta_feedback ORDER BY id");
  std::vector<FeedbackRecord> out;
  while (row.step()) {
    out.push_back(FeedbackRecord{row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4),
                                 row.text(5), row.integer(6)});
  }
  return out;
}

// Column numbers count from 0 in the order of the SELECT list; a column inserted in the middle
// shifts all the reads after it. Nullable columns go through the optional readers, so an absent
// value does not come back as an empty string or 0.
std::vector<TelemetryRecord> Store::telemetry() {
  std::lock_guard lock(mutex_);
  auto row = db_.prepare(
      "SELECT id, session_id, app_version, os_info, step, status, details, machine_id, install_id, "
      "install_id_ephemeral, user_token_sent, user_id, received_at FROM telemetry ORDER BY id");
  std::vector<TelemetryRecord> out;
  while (row.step()) {
    TelemetryRecord r;
    r.id = row.integer(0);
    r.session_id = row.text(1);
    r.app_version = row.text(2);
    r.os_info = row.text(3);
    r.step = row.text(4);
    r.status = row.text(5);
    r.details = row.optional_text(6);
    r.machine_id = row.optional_text(7);
    r.install_id = row.optional_text(8);
    r.install_id_ephemeral = row.integer(9) != 0;
    r.user_token_sent = row.integer(10) != 0;
    r.user_id = optional_integer(row, 11);
    r.received_at = row.integer(12);
    out.push_back(std::move(r));
  }
  return out;
}

// Mirrors telemetry(): the numbers below follow this SELECT list, and the columns that may be NULL
// are read as optionals.
std::vector<CrashRecord> Store::crashes() {
  std::lock_guard lock(mutex_);
  auto row = db_.prepare(
      "SELECT id, app_version, os_info, gpu_enabled, gpu_backend, error_type, error_message, stack_trace, "
      "context_json, user_token_sent, user_id, received_at FROM crashes ORDER BY id");
  std::vector<CrashRecord> out;
  while (row.step()) {
    CrashRecord r;
    r.id = row.integer(0);
    r.app_version = row.text(1);
    r.os_info = row.text(2);
    r.gpu_enabled = row.integer(3) != 0;
    r.gpu_backend = row.optional_text(4);
    r.error_type = row.text(5);
    r.error_message = row.text(6);
    r.stack_trace = row.optional_text(7);
    r.context_json = row.optional_text(8);
    r.user_token_sent = row.integer(9) != 0;
    r.user_id = optional_integer(row, 10);
    r.received_at = row.integer(11);
    out.push_back(std::move(r));
  }
  return out;
}

std::map<std::string, std::int64_t> Store::row_counts() {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::int64_t> out;
  // A table added to kSchema has to be added here as well to be counted.
  for (const char* table :
       {"users", "devices", "claims", "signins", "modes", "beta_feedback", "telemetry", "crashes"}) {
    // A table name cannot be bound to a "?", so it is joined into the SQL; the names come from the
    // fixed list above, not from a caller.
    auto row = db_.prepare(std::string("SELECT COUNT(*) FROM ") + table);
    row.step();
    out[table] = row.integer(0);
  }
  return out;
}

}  // namespace tindlewick::backend_server
