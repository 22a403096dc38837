#!/usr/bin/env bash
# Runs the cloud client's suite under ThreadSanitizer: signing in on one
# thread while requests and syncs run on another must not race on the
# session. Any report fails the stage.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"

cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j 2 --target test_cloud_client tramelo-refserver

cd build/linux-tsan/bin
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./test_cloud_client --gtest_brief=1
