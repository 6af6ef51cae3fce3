#pragma once
// The text/uri-list of a file drag turned into local paths. The list comes
// from another program: percent-escapes are decoded strictly and only
// file:// URIs of this host are kept.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui_core::uri_list {

// The local path of one file URI; nothing unless it is "file://" with an
// empty host, "localhost" or `hostname` (case ignored), then an absolute
// path without query or fragment, whose escapes are all "%" and two hex
// digits other than "%00", and without control characters.
std::optional<std::string> local_path(std::string_view uri, std::string_view hostname);

// The usable URIs of a list in order; lines end in CRLF or LF, and blank
// lines, "#" comments and unusable URIs are skipped.
std::vector<std::string> local_paths(std::string_view list, std::string_view hostname);

// This machine's host name; empty when it cannot be read.
std::string host_name();

}  // namespace gui_core::uri_list
