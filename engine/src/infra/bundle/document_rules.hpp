#pragma once
// The document rules the bundle applies before anything else: the product and
// a schema version this build reads. The project-wide check and repair of the
// document take this seam's place once they exist beside the document model.

#include <expected>
#include <string>

#include "base_core/text.hpp"
#include "engine/domain/project.hpp"
#include "engine/infra/bundle/format.hpp"

namespace engine::infra::bundle::rules {

inline std::expected<void, std::string> check_document(const domain::TamborixProjectDocument& document) {
  if (document.product != kProduct)
    return std::unexpected(base_core::text::fill("This project belongs to '{}', not Tamborix.", document.product));
  if (document.schemaVersion == 0)
    return std::unexpected(std::string("This Tamborix project has no supported schema version."));
  if (document.schemaVersion > kMaxSchemaVersion)
    return std::unexpected(
        base_core::text::fill("This project uses schema version {}, but this Tamborix build supports up to version {}.",
                              document.schemaVersion, kMaxSchemaVersion));
  return {};
}

inline void repair_document(domain::TamborixProjectDocument& document) { document.schemaVersion = kMaxSchemaVersion; }

}  // namespace engine::infra::bundle::rules
