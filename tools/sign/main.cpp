// tramelo-sign --key KEYFILE PACKAGE
//
// Signs an update package for the client: writes PACKAGE.sig, the ed25519
// signature of the package's exact bytes as hex, next to it. KEYFILE holds
// the 32-byte secret seed as 64 hex digits. Prints the public key that
// clients must carry (the build setting TRAMELO_UPDATE_PUBLIC_KEY).
#include <cstdio>
#include <string>

#include "core/config/fs_util.h"
#include "core/update/signature.h"
#include "platform/platform.h"

using namespace tramelo;

int main(int argc, char** argv) {
  std::string key_path, package;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--key" && i + 1 < argc) {
      key_path = argv[++i];
    } else if (package.empty() && a.rfind("--", 0) != 0) {
      package = a;
    } else {
      package.clear();
      break;
    }
  }
  if (key_path.empty() || package.empty()) {
    std::fprintf(stderr, "usage: tramelo-sign --key KEYFILE PACKAGE\n");
    return 2;
  }
  platform::init_default_platform();
  std::string key, bytes, error;
  if (!core::read_file(key_path, key)) {
    std::fprintf(stderr, "cannot read key file %s\n", key_path.c_str());
    return 1;
  }
  if (!core::read_file(package, bytes)) {
    std::fprintf(stderr, "cannot read package %s\n", package.c_str());
    return 1;
  }
  const auto signature = core::sign_bytes(bytes, key);
  if (!signature) {
    std::fprintf(stderr, "the key file does not hold a 32-byte seed in hex\n");
    return 1;
  }
  if (!core::atomic_write_file(package + ".sig", *signature + "\n", error)) {
    std::fprintf(stderr, "cannot write %s.sig: %s\n", package.c_str(), error.c_str());
    return 1;
  }
  std::printf("%s\n", core::public_key_of(key)->c_str());
  return 0;
}
