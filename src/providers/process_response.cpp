/*
 * Serialises a rewrite result through its field table, which alone decides keys and order.
 */
#include "providers/process_response.h"

#include "core/json_fields.h"

namespace tindlewick::providers {

void to_json(nlohmann::ordered_json& j, const ProcessResponse& response) {
  j = json_fields::write(response, kProcessResponseFields);
}

}  // namespace tindlewick::providers
