// Where a download is saved. The page names its downloads; that name is outside input and is
// reduced to a plain file name before it is joined to the download folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvane {

// The last path component of a suggested name, without control characters; "download" when
// nothing usable is left ("", ".", "..").
std::string plain_download_name(std::string_view suggested);

// `name` if it is free, otherwise the first of "stem (1).ext", "stem (2).ext", … that is.
std::string unused_download_name(const std::string& name, const std::function<bool(const std::string&)>& taken);

}  // namespace quorvane
