#!/usr/bin/env bash
# with-tool.sh TOOL [ARGS...]: runs TOOL with ARGS; skips (77) with a reason when TOOL is not installed.
set -uo pipefail
if ! command -v "$1" >/dev/null; then
    echo "SKIP: $1 is not installed (scripts/install-deps packaging installs it)"
    exit 77
fi
exec "$@"
