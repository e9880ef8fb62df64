/*
 * Serialises the backend's reply through its field table, which alone decides keys and order.
 */
#include "providers/backend_processing.h"

namespace tindlewick::providers {

void to_json(nlohmann::ordered_json& j, const BackendProcessReply& reply) {
  j = json_fields::write(reply, kBackendProcessReplyFields);
}

}  // namespace tindlewick::providers
