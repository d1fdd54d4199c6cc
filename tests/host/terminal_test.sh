#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the program in a real terminal: tmux at 80x25 with text already on
# the screen. The five lines must stand where the cursor stood, each from
# column 0, and the shell's next output must start on the line after them.
set -euo pipefail
program_dir=$(cd "$(dirname "$1")" && pwd)
program=./$(basename "$1")
socket="alphamsg-test-$$"
tmux_() { tmux -L "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true' EXIT

# Started beside the program, so the command line stays short of a wrap.
tmux_ -f /dev/null new-session -d -x 80 -y 25 -c "$program_dir" \
  env -i PATH=/usr/bin:/bin TERM=screen PS1='$ ' HOME=/ sh
tmux_ set-option -g status off

screen() { tmux_ capture-pane -p -t 0; }
wait_for() {
  for _ in $(seq 100); do
    screen | grep -q -x -- "$1" && return 0
    sleep 0.05
  done
  echo "never saw '$1' on the screen:"; screen; exit 1
}

# Keys sent before the shell's first prompt are echoed ahead of it.
wait_for '\$'
tmux_ send-keys -t 0 "printf 'earlier text\\nmore earlier text\\n'" Enter
wait_for 'more earlier text'
tmux_ send-keys -t 0 "$program; echo NEXT" Enter
wait_for 'NEXT'

expected="\$ printf 'earlier text\\nmore earlier text\\n'
earlier text
more earlier text
\$ $program; echo NEXT
ABCDEFGHIJKLMNOPQRSTUVWXYZ
THE #1 MESSAGE.
THE #2 MESSAGE.
THE #3 MESSAGE.
THE #4 MESSAGE.
NEXT
\$"
actual=$(screen | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
if [ "$actual" != "$expected" ]; then
  echo "the screen shows:"; screen
  echo "expected:"; echo "$expected"
  exit 1
fi
echo "terminal screen as expected"
