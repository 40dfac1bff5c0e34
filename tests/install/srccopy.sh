# copies the source tree (what git tracks or would, or else everything but
# build folders) to $2, so that dpkg-buildpackage, which writes beside the
# tree, leaves the checkout alone and reuses nothing of a build in it
srccopy() {
  local src=$1 dst=$2 f
  mkdir -p "$dst"
  if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
    # files deleted but not yet committed are listed too: skip them
    (cd "$src" && git ls-files -co --exclude-standard -z | while IFS= read -r -d '' f; do
      [ -e "$f" ] || [ -L "$f" ] || continue
      printf '%s\0' "$f"
    done | xargs -0 cp -P --parents -t "$dst")
  else
    (cd "$src" && tar -c --exclude='./build*' --exclude='./obj-*' --exclude=./debian/.debhelper . | tar -x -C "$dst")
  fi
}
