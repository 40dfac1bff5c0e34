# sourced by sh and bash alike.
# xvfb SIZE [OPTION...]: a private Xvfb on a free display (pid in xpid, its number in
# $tmp/dpy once it listens); 1 when it did not start. -noreset: a server
# resets as its last client leaves, and a client that comes meanwhile (the
# next xprop or xdotool, the window manager) is turned away
xvfb() {
  xvfb_size=$1
  shift
  # the redirection below happens in the child, later: a number left from an
  # earlier server must not be read as this one's meanwhile
  rm -f "$tmp/dpy"
  Xvfb -displayfd 3 -noreset -screen 0 "$xvfb_size" "$@" -nolisten tcp 3>"$tmp/dpy" 2>"$tmp/xvfb.log" &
  xpid=$!
  for _ in $(seq 100); do
    grep -q . "$tmp/dpy" 2>/dev/null && return 0
    kill -0 "$xpid" 2>/dev/null || return 1
    sleep 0.1
  done
  grep -q . "$tmp/dpy" 2>/dev/null
}
