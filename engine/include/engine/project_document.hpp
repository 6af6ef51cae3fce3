#pragma once
// The rules every project document meets when it is read or written: it names
// this product and a schema version this build understands, and it is repaired
// before it is written. The bundle writer and the readers apply them.

#include <expected>
#include <string>

#include "engine/domain/project.hpp"

namespace engine {

// Nothing when the document may be read or written, else the sentence for the user.
std::expected<void, std::string> check_project_document(const domain::TamborixProjectDocument& document);

// Brings settings back into range, fills metadata that older saves left out
// and stamps the current schema version. Never fails.
void repair_project_document(domain::TamborixProjectDocument& document);

}  // namespace engine
