// Minisign signatures of update archives, made with a key pair generated for
// this run: only the configured key's untouched signature over the exact
// archive, with its trusted comment as signed, passes.

#include "updater/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "update_signer/signer.h"

namespace tindlewick::updater {
namespace {

using ::testing::HasSubstr;
namespace signer = update_signer;

// Signature files made by the signer are handed to the updater's checks, so the two sides are
// tested against each other. GoogleTest builds a new fixture for each test, which gives each its
// own key pair. verify_signature needs the archive and yields the trusted comment,
// verify_trusted_comment yields it without the archive, and signed_version then takes the version
// out of that text. Refusals are told apart by their error text, so an alteration has to be caught
// by the check meant for it.
class MinisignTest : public ::testing::Test {
 protected:
  signer::SigningKey key = signer::generate_key();
  // Members are initialised in order of declaration, so key must stay above this line. The key
  // passes through its text form here, as a configured one would.
  MinisignPublicKey public_key = *parse_public_key(signer::public_key_setting(key));
  std::string archive = std::string(4096, 'a') + "archive bytes";
};

TEST_F(MinisignTest, TheConfiguredKeyReadsAsMinisignPublishesIt) {
  const auto setting = signer::public_key_setting(key);
  EXPECT_EQ(setting.size(), 152u);
  EXPECT_EQ(public_key.key_id, key.key_id);
  EXPECT_EQ(public_key.key, key.public_key);
  // Refused in turn: empty text, text that is not base64, a key line that decodes to just three
  // bytes, and a wrong comment line over a key line holding only "Ed".
  for (const std::string& bad :
       std::vector<std::string>{"", "not base64!", signer::to_base64("untrusted comment: x\nAAAA\n"),
                                signer::to_base64("no comment\n" + signer::to_base64("Ed") + "\n")})
    EXPECT_FALSE(parse_public_key(bad).has_value()) << bad;
}

TEST_F(MinisignTest, GoodSignaturesPassInBothAlgorithmsAndBothForms) {
  // In minisign the prehashed algorithm signs a hash of the archive, the other one the archive's
  // own bytes. Either file must pass as plain text and wrapped once more in base64.
  for (bool prehashed : {false, true}) {
    const auto file = signer::signature_file(key, archive, "tindlewick 0.7.0", prehashed);
    EXPECT_EQ(verify_signature(archive, file, public_key), "tindlewick 0.7.0");
    EXPECT_EQ(verify_signature(archive, signer::to_base64(file), public_key), "tindlewick 0.7.0");
  }
}

TEST_F(MinisignTest, EveryAlterationIsRefused) {
  const auto file = signer::signature_file(key, archive, "tindlewick 0.7.0");
  auto other = signer::generate_key();
  auto same_id = signer::generate_key();
  // With the expected id this key gets past the id comparison and can fail only on the signature
  // itself, while `other` is already stopped by its id.
  same_id.key_id = key.key_id;
  auto edited_comment = file;
  edited_comment.replace(edited_comment.find("0.7.0"), 5, "9.9.9");
  // Splits at line feeds and drops them; text after the last one is left out.
  auto lines = [&](const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
      out.push_back(text.substr(start, end - start));
    return out;
  };
  // The archive signature of one file with the trusted comment lines of
  // another archive's.
  const auto l = lines(file);
  const auto o = lines(signer::signature_file(key, "another archive", "tindlewick 0.8.0"));
  // Both borrowed lines are genuine and made with the right key. They fail because minisign's
  // second signature covers the archive signature together with the comment, and the one in l[1]
  // is not the one they were made for.
  const auto mixed = l[0] + "\n" + l[1] + "\n" + o[2] + "\n" + o[3] + "\n";
  std::string tampered = archive;
  // One byte changes and the length stays the same; the truncated case covers a changed length.
  tampered[10] = 'b';

  struct Case {
    std::string name;
    std::string message;
    std::string signature;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"archive changed", tampered, file, "the archive's signature does not match"},
      {"truncated archive", archive.substr(0, 100), file, "the archive's signature does not match"},
      {"another key", archive, signer::signature_file(other, archive, "tindlewick 0.7.0"), "signed with key"},
      {"another key under the same id", archive, signer::signature_file(same_id, archive, "tindlewick 0.7.0"),
       "the archive's signature does not match"},
      {"trusted comment edited", archive, edited_comment, "the trusted comment's signature does not match"},
      {"trusted comment swapped", archive, mixed, "the trusted comment's signature does not match"},
      {"not base64", archive, "%%%", "not base64"},
      {"three lines", archive, l[0] + "\n" + l[1] + "\n" + l[2] + "\n", "not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = verify_signature(c.message, c.signature, public_key);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_THAT(outcome.error().message(), HasSubstr(c.reason));
  }
}

// The trusted comment names the version the signer vouches for; anything
// that does not name exactly one is refused.
TEST_F(MinisignTest, TheSignedVersionIsTheOneVersionFieldOfTheTrustedComment) {
  const std::string kNone = "the trusted comment has no version:<version> field";
  const std::string kTwo = "the trusted comment has more than one version: field";
  struct Case {
    std::string comment;
    std::string version;  // empty: refused with `refusal`
    std::string refusal;
  };
  // Fields end at a tab or a space, and the name must start the field, so "file:version:0.7.0" has
  // none. An empty value counts as no field, and a repeated field is refused even when both name
  // the same version.
  const std::vector<Case> cases = {
      {"version:0.7.0", "0.7.0", ""},
      {"timestamp:1767225600\tfile:tindlewick-0.7.0.tar.gz\tversion:0.7.0", "0.7.0", ""},
      {"version:0.8.0-beta.1 file:u.tar.gz", "0.8.0-beta.1", ""},
      {"timestamp:1767225600\tfile:tindlewick-0.7.0.tar.gz", "", kNone},
      {"tindlewick 0.7.0", "", kNone},
      {"", "", kNone},
      {"version:", "", kNone},
      {"file:version:0.7.0", "", kNone},
      {"version:0.7.0 version:0.6.0", "", kTwo},
      {"version:0.7.0\tversion:0.7.0", "", kTwo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const auto version = signed_version(c.comment);
    if (c.version.empty()) {
      // The streamed *version is evaluated only when the assertion fails, which is just when there
      // is a value to read.
      ASSERT_FALSE(version.has_value()) << *version;
      EXPECT_EQ(version.error().message(), c.refusal);
    } else {
      EXPECT_EQ(version, c.version);
    }
  }
}

// What the signer program writes is what the updater reads, and the comment
// can be checked before the archive is at hand.
TEST_F(MinisignTest, TheSignersCommentCarriesTheVersionAndIsCheckedWithoutTheArchive) {
  // The time is passed in rather than read from the clock, so the whole comment can be compared.
  const auto comment = signer::trusted_comment("0.7.0", "tindlewick-0.7.0.tar.gz", 1767225600);
  EXPECT_EQ(comment, "timestamp:1767225600\tfile:tindlewick-0.7.0.tar.gz\tversion:0.7.0");
  const auto file = signer::signature_file(key, archive, comment);
  const auto checked = verify_trusted_comment(signer::to_base64(file), public_key);
  ASSERT_TRUE(checked.has_value()) << checked.error().message();
  EXPECT_EQ(signed_version(*checked), "0.7.0");

  auto edited = file;
  // "version:0.7.0" is 13 characters, so the edit swaps the field in place and leaves both
  // signatures as they were.
  edited.replace(edited.find("version:0.7.0"), 13, "version:0.7.1");
  EXPECT_EQ(verify_trusted_comment(edited, public_key).error().message(),
            "the trusted comment's signature does not match");
  // A newly generated key has another id, so the refusal names the key and not the comment's
  // signature.
  EXPECT_THAT(
      verify_trusted_comment(file, *parse_public_key(signer::public_key_setting(signer::generate_key())))
          .error()
          .message(),
      HasSubstr("signed with key"));
}

}  // namespace
}  // namespace tindlewick::updater
