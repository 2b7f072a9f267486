// Turns the web app's folder into the C++ source of the embedded asset table.
#include <cstdio>
#include <fstream>

#include <sodium.h>

#include "context/asset_gen/asset_build.hpp"

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "asset generator: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: quevra-asset-gen <web app folder> <output .cpp>");
  if (sodium_init() < 0) return fail("libsodium failed to initialise");
  namespace build = context::asset_build;
  auto files = build::read_folder(argv[1]);
  if (!files) return fail(files.error().display());
  auto assets = build::build(*files);
  if (!assets) return fail(assets.error().display());

  // Written beside the target and renamed, so that an interrupted run leaves no half file.
  const std::string output = argv[2];
  const std::string partial = output + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << build::render_source(*assets);
    if (!out) return fail("cannot write " + partial);
  }
  if (std::rename(partial.c_str(), output.c_str()) != 0) return fail("cannot rename to " + output);
  return 0;
}
