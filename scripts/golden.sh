#!/usr/bin/env bash
# The tool's printed outputs, held fixed by their SHA-256 digests in tests/golden/. Two lists: the steps
# (expanded install steps, the chain, the batch user package), which a change of structure must leave byte
# for byte the same, and the printed scripts, which change when what `script` prints changes on purpose.
#
#   golden.sh check  TOOL LIBRARY           recompute every digest and compare; names each output that changed
#   golden.sh update TOOL LIBRARY [LIST]    rewrite the digest files (LIST: steps or scripts; default both)
#   golden.sh diff   REVISION [TOOL LIBRARY]
#                                           build REVISION in a scratch worktree and diff every output of it
#                                           against this tree's (default: build/default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
golden=$here/tests/golden

# One case a line: the arguments given to the tool after --library.
steps_cases() {
  local connection dialect
  for connection in native odbc; do
    for dialect in native postgresql; do
      echo "steps --expand $connection --dialect $dialect"
      echo "steps --expand $connection --dialect $dialect --grantee SCOTT"
      echo "steps --expand $connection --dialect $dialect --schema VOR --grantee SCOTT"
      echo "steps --expand $connection --dialect $dialect --schema VOR --grantee SCOTT --json"
    done
  done
  echo "steps"
  echo "steps --json"
  echo "steps --chain"
  echo "steps --chain --json"
  echo "package spec"
  echo "package body"
}

script_cases() {
  local op connection dialect
  for op in create grant revoke drop demo-create demo-drop; do
    for connection in native odbc; do
      for dialect in native postgresql; do
        case $op in grant | revoke) ;; *) echo "script $op --connection $connection --dialect $dialect" ;; esac
        echo "script $op --connection $connection --dialect $dialect --schema VOR --grantee SCOTT"
        echo "script $op --connection $connection --dialect $dialect --schema VOR --grantee SCOTT --json"
      done
    done
  done
  echo "script batch-user --connection native --dialect native"
}

cases() { if [[ $1 == steps ]]; then steps_cases; else script_cases; fi; }

# run TOOL LIBRARY ARGS...: the output of one case, with its exit status as a last line so that a
# failing case cannot pass for an empty output.
run() {
  local tool=$1 library=$2
  shift 2
  local rc=0
  "$tool" --library "$library" "$@" 2>&1 || rc=$?
  echo "exit $rc"
}

# digests TOOL LIBRARY LIST: "digest size case" a line.
digests() {
  local tool=$1 library=$2 list=$3 line out
  out=$(mktemp)
  while read -r line; do
    # shellcheck disable=SC2086
    run "$tool" "$library" $line >"$out"
    printf '%s %s %s\n' "$(sha256sum <"$out" | cut -d' ' -f1)" "$(wc -c <"$out")" "$line"
  done < <(cases "$list")
  rm -f "$out"
}

check() {
  local tool=$1 library=$2 list failed=0 report
  report=$(mktemp)
  for list in steps scripts; do
    if ! diff -u --label "tests/golden/$list.sha256" --label "now" "$golden/$list.sha256" \
      <(digests "$tool" "$library" $list) >"$report"; then
      echo "golden: these $list outputs changed (- recorded, + now):"
      grep '^[-+][0-9a-f]' "$report" || true
      failed=1
    fi
  done
  rm -f "$report"
  if ((failed)); then
    echo "golden: compare the full texts with scripts/golden.sh diff REVISION;" \
      "if the change is meant, scripts/golden.sh update TOOL LIBRARY [steps|scripts]"
    return 1
  fi
  echo "golden: $(steps_cases | wc -l) step outputs and $(script_cases | wc -l) script outputs unchanged"
}

update() {
  local tool=$1 library=$2 list
  mkdir -p "$golden"
  for list in ${3:-steps scripts}; do
    digests "$tool" "$library" "$list" >"$golden/$list.sha256"
    echo "golden: wrote tests/golden/$list.sha256"
  done
}

# diff REVISION [TOOL LIBRARY]
diff_revision() {
  local revision=$1 tool=${2:-$here/build/default/tools/brinsql/brinsql} library=${3:-$here/build/default/libbrinsql.so}
  scratch=$(mktemp -d) # global: the exit trap reads it
  trap 'git -C "$here" worktree remove --force "$scratch/src" >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
  git -C "$here" worktree add --detach "$scratch/src" "$revision" >/dev/null
  cmake -S "$scratch/src" -B "$scratch/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINSQL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$scratch/build" -j8 --target brinsql brinsql-tool >/dev/null
  local old_tool=$scratch/build/tools/brinsql/brinsql old_library=$scratch/build/libbrinsql.so
  local list line changed=0
  for list in steps scripts; do
    while read -r line; do
      # shellcheck disable=SC2086
      if ! diff -u --label "$revision: brinsql $line" --label "now: brinsql $line" \
        <(run "$old_tool" "$old_library" $line) <(run "$tool" "$library" $line); then
        changed=1
      fi
    done < <(cases "$list")
  done
  ((changed == 0)) && echo "golden: every output is the same as at $revision"
  return $changed
}

case ${1:-} in
  check) check "$2" "$3" ;;
  update) update "$2" "$3" "${4:-}" ;;
  diff) diff_revision "${@:2}" ;;
  *)
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
