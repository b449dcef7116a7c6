# shellcheck shell=bash
# Sourced by the scripts that run a page's commands: marked_commands SCRIPT
# PAGE prints the ```sh block that follows the line
# "<!-- the commands tests/readme/SCRIPT runs -->" on PAGE.
marked_commands() {
  local mark="<!-- the commands tests/readme/$1 runs -->"
  awk -v mark="$mark" '
    $0 == mark { marked = 1; next }
    marked && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }
  ' "$2"
}
