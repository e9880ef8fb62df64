#pragma once
// The account link's IPC commands:
//   get_user_token_status -> "linked" or null                    main loop
//   get_signin_url {nonce: string|null} -> string                main loop
//   sign_out -> null                                             main loop
//   restore_user_token_from_keyring -> "linked" or null          worker pool (keychain)
//   switch_account, disconnect_account -> null                   worker pool (keychain)
//   open_signin_browser {nonce: string|null} -> string           worker pool
//   poll_claim_by_nonce {nonce} -> ClaimResult or null           worker pool
//   claim_user_token {token: string|null, setupCode: string|null} -> ClaimResult  worker pool
// Failures reject with the error's text ("Auth error: ..." or "Cloud error:
// ..."). Where the web side would see the user token it sees "linked".

#include <vector>

#include "claim/claim_services.h"
#include "ipc/command.h"

namespace tindlewick::claim {

// Bound to `services`, which must outlive the commands.
std::vector<ipc::Command> claim_commands(ClaimServices& services);

}  // namespace tindlewick::claim
