// Prints each embedded asset with its stored (compressed) and served (decompressed) size.
#include <cstdio>

#include "asset_scheme.hh"

int main() {
  std::size_t stored = 0, served = 0;
  for (const quorvane::Asset& a : quorvane::asset_table()) {
    const auto body = quorvane::decompress_asset(a);
    if (!body) {
      std::fprintf(stderr, "%s: not a valid Brotli stream\n", a.path);
      return 1;
    }
    std::printf("%s\t%zu\t%zu\n", a.path, a.length, body->size());
    stored += a.length;
    served += body->size();
  }
  std::printf("total\t%zu\t%zu\n", stored, served);
  return 0;
}
