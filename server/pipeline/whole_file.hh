// Files that appear whole or not at all: each is written beside its place under a hidden name,
// synced, and renamed over it. A full disk is a std::system_error of std::errc::no_space_on_device
// (what the server answers 507), whatever did the writing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv::pipeline {

// Every file being written is named so; one found at a start is what a crash left.
inline constexpr std::string_view kPartPrefix = ".qv-part-";
bool is_part_file(std::string_view file_name);

// produce writes the file at the path it is given, beside target; once it returns, the file is
// synced and renamed to target, and the folder synced. Whatever fails, the part is removed and
// the error rethrown.
void write_whole(const std::string& target, const std::function<void(const std::string& part)>& produce);
void write_whole_text(const std::string& target, std::string_view text);
void copy_whole(const std::string& source, const std::string& target);

// Writes all of bytes to fd (a std::system_error naming what otherwise).
void write_all(int fd, std::string_view bytes, const std::string& what);
// Syncs a written file (or a folder) to the disk.
void sync_path(const std::string& path);

// Removes the parts under folder (and its sub-folders with recursive) that writes cut off by a
// crash left; how many.
size_t remove_parts(const std::string& folder, bool recursive);

}  // namespace qv::pipeline
