// The one error a handler or service raises to refuse a request: the router answers it as
// {"detail": ...} with the status.
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

struct ApiError : std::runtime_error {
  ApiError(int status, const std::string& detail) : std::runtime_error(detail), status(status) {}
  int status;
  std::string detail() const { return what(); }
};

// What a full disk is answered with (507), and a job it fails is failed with.
inline constexpr const char* kNoSpace = "No space left on the server";

}  // namespace qv
