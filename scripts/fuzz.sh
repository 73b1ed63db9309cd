#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target for SECONDS (default 600) on its seed corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET ...]     (all targets when none is named)
# New inputs collect in build-fuzz/corpus/<target>, findings in build-fuzz/artifacts/<target>,
# libFuzzer's output in build-fuzz/fuzz-logs/<target>.log. Prints one line per target:
#   <target> <seconds> s, <execs/s> exec/s, cov <n>, ft <n>, crashes <n>, leaks <n>, timeouts <n>
# and exits non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
all=(fuzz_smtpreply fuzz_address fuzz_ini fuzz_split fuzz_cp1252 fuzz_loginrecord fuzz_mime
     fuzz_rangebounds fuzz_csv)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=true
cmake --preset fuzz >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

found=0
for t in "${targets[@]}"; do
  work=build-fuzz/corpus/$t
  artifacts=build-fuzz/artifacts/$t
  log=build-fuzz/fuzz-logs/$t.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  dict=()
  [ -f tests/fuzz/$t.dict ] && dict=(-dict=tests/fuzz/$t.dict)
  stamp=$artifacts/.started
  touch "$stamp"
  set +e
  build-fuzz/fuzz/$t "$work" tests/fuzz/corpus/"${t#fuzz_}" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  # libFuzzer stops at the first finding: the log tells which kind it was.
  crashes=0 leaks=0 timeouts=0
  if [ "$rc" -ne 0 ]; then
    if grep -q 'ERROR: LeakSanitizer' "$log"; then
      leaks=1
    elif grep -q 'ERROR: libFuzzer: timeout' "$log"; then
      timeouts=1
    else
      crashes=1
    fi
  fi
  echo "$t ${seconds} s, ${execs:-?} exec/s, cov ${cov:-?}, ft ${ft:-?}, crashes $crashes, leaks $leaks, timeouts $timeouts"
  if [ "$rc" -ne 0 ]; then
    found=1
    find "$artifacts" -type f -newer "$stamp" ! -name .started | sed 's|^|  finding: |'
  fi
done
exit $found
