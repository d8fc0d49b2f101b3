#!/usr/bin/env bash
# Runs the dispatcher fuzzer for a bounded time inside a scratch folder (files the fuzzed
# commands create land there). Usage: run.sh BINARY SECONDS
set -euo pipefail
binary=$(realpath "$1")
seconds=${2:-60}
seeds=$(realpath "$(dirname "$0")/seeds")
work=$(mktemp -d /tmp/quor-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/findings"
cp "$seeds"/* "$work/corpus/"
cd "$work"
status=0
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/findings/" corpus || status=$?
if compgen -G "$work/findings/*" >/dev/null; then
  mkdir -p "$OLDPWD/out/fuzz-findings"
  cp "$work"/findings/* "$OLDPWD/out/fuzz-findings/"
  echo "fuzz: findings copied to out/fuzz-findings/" >&2
fi
exit $status
