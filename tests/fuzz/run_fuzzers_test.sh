#!/bin/sh
# tools/run-fuzzers on stand-in targets that answer as libFuzzer does: one that finds a
# fault (and writes the input at its -artifact_prefix) must fail the run with that input's
# path printed while the other targets still run; the committed seeds seed the scratch
# corpus and stay as they are; a target without seeds or not built fails the run.
#   run_fuzzers_test.sh <tools/run-fuzzers>
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A source tree with the script and two targets, each with one seed.
mkdir -p "$work/src/tools" "$work/src/tests/fuzz/corpus/good_fuzz" \
    "$work/src/tests/fuzz/corpus/crash_fuzz" "$work/build"
cp "$script" "$work/src/tools/run-fuzzers"
for name in good_fuzz crash_fuzz; do
    : > "$work/src/tests/fuzz/$name.cpp"
    printf 'seed of %s' "$name" > "$work/src/tests/fuzz/corpus/$name/seed"
done

# A stand-in target: adds an input to the corpus it is given (the last argument), as
# libFuzzer does when it finds new coverage; with FAULT it writes the faulty input at the
# artifact prefix and exits 1, as libFuzzer does on a crash.
stand_in() {
    cat > "$work/build/$1" <<EOF
#!/bin/sh
prefix=""
for arg; do
    case \$arg in -artifact_prefix=*) prefix=\${arg#-artifact_prefix=} ;; esac
done
corpus=\$arg
[ -f "\$corpus/seed" ] || { echo "no seed in \$corpus"; exit 2; }
echo grown > "\$corpus/grown"
if [ "$2" = FAULT ]; then
    echo "==1== ERROR: libFuzzer: deadly signal"
    echo boom > "\${prefix}crash-da39a3ee"
    echo "artifact_prefix='\$prefix'; Test unit written to \${prefix}crash-da39a3ee"
    exit 1
fi
echo "#42	DONE   cov: 7 ft: 9 corp: 2/20b"
EOF
    chmod +x "$work/build/$1"
}
stand_in good_fuzz OK
stand_in crash_fuzz FAULT

run() {
    status=0
    (cd "$work" && sh "$work/src/tools/run-fuzzers" "$work/build" 1) > "$work/out.txt" 2>&1 ||
        status=$?
}

# 1. A fault fails the run and names the input; the other target still runs.
run
[ "$status" -ne 0 ] || fail "a target that crashed did not fail the run"
artifact="$work/build/artifacts/crash_fuzz/crash-da39a3ee"
[ -f "$artifact" ] || fail "the faulty input is not at $artifact"
grep -qF "$artifact" "$work/out.txt" || fail "the faulty input's path is not printed: $(cat "$work/out.txt")"
grep -q "fuzzing good_fuzz" "$work/out.txt" || fail "the target after the crash did not run"
grep -q "fuzzing failed: crash_fuzz$" "$work/out.txt" || fail "the failed target is not named at the end"
[ -z "$(ls "$work" | grep -v -e '^src$' -e '^build$' -e '^out.txt$')" ] ||
    fail "the run left files in its working directory: $(ls "$work")"

# 2. The scratch corpus was seeded and grew; the committed seeds did not.
for name in good_fuzz crash_fuzz; do
    [ -f "$work/build/corpus/$name/seed" ] || fail "$name's scratch corpus was not seeded"
    [ -f "$work/build/corpus/$name/grown" ] || fail "$name did not run on its scratch corpus"
    [ "$(ls "$work/src/tests/fuzz/corpus/$name")" = seed ] ||
        fail "$name's committed seeds changed: $(ls "$work/src/tests/fuzz/corpus/$name")"
done

# 3. Without the fault the run passes; an old faulty input is kept but not named again.
stand_in crash_fuzz OK
run
[ "$status" -eq 0 ] || fail "a run without faults failed: $(cat "$work/out.txt")"
grep -q "crash-da39a3ee" "$work/out.txt" && fail "an earlier run's faulty input was named again"
[ -f "$artifact" ] || fail "an earlier run's faulty input was removed"

# 4. A target without seeds, or one that was not built, fails the run by name.
rm "$work/src/tests/fuzz/corpus/good_fuzz/seed"
run
[ "$status" -ne 0 ] || fail "a target without seeds did not fail the run"
grep -q "good_fuzz: no seed corpus" "$work/out.txt" || fail "the target without seeds is not named"
echo seed > "$work/src/tests/fuzz/corpus/good_fuzz/seed"
rm "$work/build/crash_fuzz"
run
[ "$status" -ne 0 ] || fail "a target that was not built did not fail the run"
grep -q "crash_fuzz: not built" "$work/out.txt" || fail "the target not built is not named"

[ "$failures" -eq 0 ] || exit 1
echo "run-fuzzers: all checks passed"
