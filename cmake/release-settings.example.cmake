# Release settings: the two values a release build takes from outside the
# repository. Copy this file somewhere private, fill it in, and build with
#   scripts/package-windows --release FILE
# or, on Windows, TRAMELO_RELEASE_SETTINGS=FILE and the windows-msvc preset.
#
# The public half of the key that signs update packages: the line tramelo-sign
# prints for the release key. Never the development key.
set(TRAMELO_UPDATE_PUBLIC_KEY "")
# The maker's server, https only.
set(TRAMELO_SERVER_URL "https://")
