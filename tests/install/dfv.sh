# sourced by bash: dfv FILE, desktop-file-validate with no complaint. the
# entry carries SingleMainWindow (Desktop Entry 1.5), which Debian 12's
# validator (0.26) predates and calls an unknown key: that one line is let
# through, as a newer validator has no line to give
dfv() {
  local said rc
  said=$(LC_ALL=C desktop-file-validate "$1" 2>&1)
  rc=$?
  said=$(grep -v 'file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"' <<<"$said")
  [ -z "$said" ] && return 0
  echo "$said"
  [ "$rc" -eq 0 ] && return 0 # warnings and hints alone
  return 1
}
