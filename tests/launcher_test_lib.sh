# What the Launcher's shell tests share; sourced, not run.

# A matrix file $2 of $1 x $1 small whole numbers.
matrix() {
  awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) { line = ""; for (j = 1; j <= n; j++)
    line = line (j > 1 ? " " : "") ((i * 5 + j * 3) % 13); print line } }' >"$2"
}

# The maps and result list beside the matrix m.txt in folder $1, as one text to compare.
outputs() {
  for f in "$1"/*.txt; do
    [ "$(basename "$f")" = m.txt ] && continue
    echo "$(basename "$f")"
    cat "$f"
  done
}

# A Launcher of its own in folder $1 (made if missing): $LAUNCHER and a copy of the template
# calculator of $DIST, so that a test's runs and worker folders touch nobody else's.
launcher_copy() {
  mkdir -p "$1"
  cp -r "$DIST/Varkon_for_copy" "$1/Varkon_for_copy"
  cp "$LAUNCHER" "$1/Launcher"
}
